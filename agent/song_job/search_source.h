// Where a song job's candidates come from: searches in every plug-in, each handing over one
// result record at a time through its search slot record. The registry is the real source;
// tests put scripted records in its place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "agent/server_plugins.h"
#include "plugins/common/plugin_abi.h"

namespace qv::agent {

class SearchSource {
 public:
  virtual ~SearchSource() = default;
  virtual void start_search(std::u16string_view search_text) = 0;
  virtual size_t size() const = 0;
  virtual plugin::SearchSlot& record(size_t position) = 0;
  // The record waiting in the slot, left waiting; nothing when none waits.
  virtual std::optional<std::u16string> waiting_result(const plugin::SearchSlot& record) = 0;
  // The slot back to its search, its block cleared first or not.
  virtual void hand_back(plugin::SearchSlot& record, bool clear_block) = 0;
  // Every search is told to stop and let go of.
  virtual void stop_searches() = 0;
  // Whether the search of the plug-in at that position has ended (what it found may still wait
  // in its slot); a source that cannot tell says no.
  virtual bool search_ended(size_t /*position*/) const { return false; }
};

// The loaded plug-ins' searches (song-job searches, counted as such).
class PluginSearchSource : public SearchSource {
 public:
  explicit PluginSearchSource(ServerPlugins& plugins) : plugins_(plugins) {}
  void start_search(std::u16string_view search_text) override {
    plugins_.start_search(search_text, true);
  }
  size_t size() const override { return plugins_.size(); }
  plugin::SearchSlot& record(size_t position) override { return *plugins_.record(position); }
  std::optional<std::u16string> waiting_result(const plugin::SearchSlot& record) override {
    return plugins_.waiting_result(record);
  }
  void hand_back(plugin::SearchSlot& record, bool clear_block) override {
    plugins_.hand_back(record, clear_block);
  }
  void stop_searches() override { plugins_.stop_searches(); }
  bool search_ended(size_t position) const override {
    const plugin::SearchSlot* slot = plugins_.record(position);
    return slot && plugins_.search_finished(*slot);
  }

 private:
  ServerPlugins& plugins_;
};

}  // namespace qv::agent
