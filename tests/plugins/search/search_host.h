// The host side of one plug-in search, as the agent runs it: a search slot record with its
// blocks, GetPageSearch in a thread of its own, and the records taken from the slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/dylib/dylib.h"
#include "platform/inet/inet.h"
#include "plugins/common/plugin_abi.h"

namespace qv::plugin::testing {

// A fresh instance of the staged plug-in name, given a session by initSide.
class SearchPlugin {
 public:
  SearchPlugin(const std::string& name, qinet* session);
  GetPageSearchFn get_page_search = nullptr;
  dylib::Library* library = nullptr;
};

class SearchHost {
 public:
  SearchHost(const std::u16string& text, const std::u16string& extra_parameters = u"",
             intptr_t search_id = 7);
  ~SearchHost();
  SearchHost(const SearchHost&) = delete;
  SearchHost& operator=(const SearchHost&) = delete;

  // Starts GetPageSearch in its thread.
  void start(GetPageSearchFn get_page_search);
  // Takes records as the agent does until the search returns (false when it takes longer than
  // timeout_ms). With take_records false the first record is left waiting in the slot.
  bool run_to_end(int timeout_ms = 30000, bool take_records = true);
  // Waits until a record waits in the slot (false after timeout_ms).
  bool wait_for_record(int timeout_ms = 10000);
  bool finished() const { return finished_.load(); }
  // Adds "\n" id "\n" to the kill list and counts it pending.
  void request_kill(intptr_t search_id);

  std::u16string waiting_record() const;
  std::u16string kill_list() const;
  intptr_t pending_kills() const { return load_acquire(slot_.pending_kill_count); }

  intptr_t done = -5;
  std::vector<std::u16string> records;

 private:
  SearchSlot slot_{};
  std::vector<char16_t> result_;
  std::vector<char16_t> kill_list_;
  std::vector<char16_t> text_;
  std::vector<char16_t> extra_;
  intptr_t search_id_;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// "<id>\nNeuer Film\n" and the six fields, each followed by "\n".
std::u16string hit_record(const std::vector<std::u16string>& fields, intptr_t search_id = 7);
std::u16string error_record(intptr_t search_id = 7);

// A session as the agent gives initSide, direct, with short time-outs.
inet::Handle search_session();

}  // namespace qv::plugin::testing
