// The host side of one plug-in, as site-search runs it: the plug-in loaded with its search slot
// record, its search window, and its search in a thread of its own whose records are taken one
// by one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/dylib/dylib.h"
#include "platform/inet/qinet.h"
#include "plugins/common/plugin_abi.h"

namespace qv::site_search {

class SearchHost {
 public:
  SearchHost();
  // Waits for a started search to end.
  ~SearchHost();
  SearchHost(const SearchHost&) = delete;
  SearchHost& operator=(const SearchHost&) = delete;

  // Loads the plug-in and gives it the session (initSide). False, with error() saying why, when
  // it cannot be loaded or has no GetPageSearch.
  bool load(const std::string& path, qinet* session);
  const std::string& error() const { return error_; }

  bool has_search_window() const { return search_window_ != nullptr; }
  // GetPageSearchEx with the search text so far; returns once the window closes.
  void open_search_window();
  // ClosePageSearchEx, from any thread.
  void close_search_window();

  std::u16string search_text() const;
  std::u16string extra_parameters() const;
  void set_search_text(std::u16string_view text);

  // Starts GetPageSearch in its thread.
  void start_search();
  // The record waiting in the slot, taken (the slot is free again); empty when none waits.
  std::u16string take_record();
  bool search_finished() const { return finished_->load(std::memory_order_acquire); }
  // 1 when the search ran out of hits, 0 when it was stopped.
  intptr_t done() const { return *done_; }
  // Puts the search on the kill list ("\n" id "\n") and counts the request.
  void stop_search();

 private:
  struct Blocks;
  std::unique_ptr<Blocks> blocks_;
  plugin::SearchSlot slot_{};
  dylib::Library* library_ = nullptr;
  plugin::GetPageSearchFn search_ = nullptr;
  plugin::GetPageSearchExFn search_window_ = nullptr;
  intptr_t (*close_window_)() = nullptr;
  std::string error_;
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<intptr_t> done_ = std::make_shared<intptr_t>(0);
  std::thread thread_;
};

}  // namespace qv::site_search
