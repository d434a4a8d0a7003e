// A song job's world for tests: plug-ins whose searches hand over scripted result records at
// scripted passes, media that resolve to scripted probe figures, a clock that moves 50 ms per
// pass, and a redirect that marks what it was asked.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/song_job/phase_clock.h"
#include "agent/song_job/search_source.h"
#include "agent/song_job/song_resolution.h"

namespace qv::agent::testing {

// "1\nNeuer Film\n<page>\n<thumbnail>\n<title>\n-1\n0\n3:30\n"
std::u16string hit(const std::u16string& page, const std::u16string& title,
                   const std::u16string& thumbnail = u"http://thumb.example/t.jpg");

class ScriptedSearch : public SearchSource {
 public:
  // One plug-in per domain, in this order.
  explicit ScriptedSearch(const std::vector<std::u16string>& domains);

  // The record is handed over from pass `pass` on (passes count the clock's pauses).
  void deliver(size_t plugin, long pass, std::u16string record);

  void start_search(std::u16string_view search_text) override;
  size_t size() const override { return slots_.size(); }
  plugin::SearchSlot& record(size_t position) override { return *slots_[position]; }
  std::optional<std::u16string> waiting_result(const plugin::SearchSlot& record) override;
  void hand_back(plugin::SearchSlot& record, bool clear_block) override;
  void stop_searches() override { stopped = true; }

  long pass = 0;
  std::vector<std::u16string> searches;  // the search texts started
  bool stopped = false;
  std::vector<std::pair<size_t, bool>> hand_backs;  // plug-in, block cleared

 private:
  size_t index_of(const plugin::SearchSlot& record) const;
  std::vector<std::unique_ptr<plugin::SearchSlot>> slots_;
  std::vector<std::u16string> domains_;
  std::vector<std::deque<std::pair<long, std::u16string>>> queues_;
};

// A clock whose pauses move it 50 ms and count the source's passes.
PhaseClock stepped_clock(ScriptedSearch& search, long* now_ms);

// Probe results by page URL; pages without one resolve to nothing.
struct ScriptedMedia {
  struct Media {
    int32_t seconds;
    int32_t kbps = 128;
    int32_t non_stereo = 0;
  };
  std::map<std::u16string, Media> by_page;
  std::vector<std::u16string> resolved;  // pages in the order they were resolved
  // Routes every page to the plug-in of the given search whose domain occurs in the URL.
  Resolver resolver(ScriptedSearch& search);
};

// The probe's description for media at the address.
std::u16string probe_description(const std::u16string& media, const std::u16string& name,
                                 int32_t seconds, int32_t kbps);

}  // namespace qv::agent::testing
