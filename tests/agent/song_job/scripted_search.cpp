/*
 * Runs a scripted search world in which each plug-in keeps a queue of records, each tagged with
 * the pass from which it may be seen. waiting_result shows the front record once a search has
 * started and its pass has come, and hand_back removes it. stepped_clock counts a pass with every
 * pause, so records appear while the job under test waits. The media resolver routes pages to
 * plug-ins by domain and answers probes from by_page.
 */
#include "tests/agent/song_job/scripted_search.h"

#include "platform/text/encoding.h"

namespace qv::agent::testing {

std::u16string hit(const std::u16string& page, const std::u16string& title,
                   const std::u16string& thumbnail) {
  return u"1\nNeuer Film\n" + page + u"\n" + thumbnail + u"\n" + title + u"\n-1\n0\n3:30\n";
}

// Each slot's site_domain points into domains_, which is filled once here and never resized, so
// the pointers stay valid. A result_slot_free of 1 marks the slot empty.
ScriptedSearch::ScriptedSearch(const std::vector<std::u16string>& domains)
    : domains_(domains), queues_(domains.size()) {
  for (const std::u16string& domain : domains_) {
    auto slot = std::make_unique<plugin::SearchSlot>();
    slot->site_domain = domain.c_str();
    slot->result_slot_free = 1;
    slots_.push_back(std::move(slot));
  }
}

// Each queue keeps call order, so a later record that is due earlier still waits behind the front
// one.
void ScriptedSearch::deliver(size_t plugin, long at_pass, std::u16string record) {
  queues_[plugin].emplace_back(at_pass, std::move(record));
}

void ScriptedSearch::start_search(std::u16string_view search_text) {
  searches.emplace_back(search_text);
}

size_t ScriptedSearch::index_of(const plugin::SearchSlot& record) const {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].get() == &record) return i;
  }
  return slots_.size();
}

// Until start_search has been called, nothing is shown; a slot this search does not own is treated
// the same way.
std::optional<std::u16string> ScriptedSearch::waiting_result(const plugin::SearchSlot& record) {
  const size_t i = index_of(record);
  if (searches.empty() || i == slots_.size() || queues_[i].empty() ||
      queues_[i].front().first > pass) {
    return std::nullopt;
  }
  return queues_[i].front().second;
}

void ScriptedSearch::hand_back(plugin::SearchSlot& record, bool clear_block) {
  const size_t i = index_of(record);
  hand_backs.emplace_back(i, clear_block);
  // Every hand-back is logged, even for an unknown slot, but the front record is dropped only if
  // there is one.
  if (i < slots_.size() && !queues_[i].empty()) queues_[i].pop_front();
}

PhaseClock stepped_clock(ScriptedSearch& search, long* now_ms) {
  auto start = std::make_shared<long>(0);
  // The three callbacks share start. The first resets it to the current time, the second reports
  // the time since then, and the third moves the time by the pause and counts a pass. For example,
  // 41 pauses of 50 ms give 2050.
  return {[start, now_ms] { *start = *now_ms; }, [start, now_ms] { return *now_ms - *start; },
          [&search, now_ms](int ms) {
            *now_ms += ms;
            ++search.pass;
          }};
}

std::u16string probe_description(const std::u16string& media, const std::u16string& name,
                                 int32_t seconds, int32_t kbps) {
  std::u16string text;
  // The link line appears only for a positive bitrate.
  if (kbps > 0) text = u"<a href=\"" + media + u"\"  >" + name + u"</a><br>\n";
  return text + u"Duration:  " + text::from_ansi(std::to_string(seconds)) + u" sec<br>\n<br>\n";
}

Resolver ScriptedMedia::resolver(ScriptedSearch& search) {
  return {
      [&search](std::u16string_view page_url) -> plugin::SearchSlot* {
        for (size_t i = 0; i < search.size(); ++i) {
          const std::u16string domain(text::zview(search.record(i).site_domain));
          if (page_url.find(domain) != std::u16string_view::npos) return &search.record(i);
        }
        return nullptr;
      },
      [this](plugin::SearchSlot&, std::u16string_view page_url, std::u16string_view,
             std::u16string_view title) {
        resolved.emplace_back(page_url);
        ResolvedMedia media;
        const auto found = by_page.find(std::u16string(page_url));
        // A page with no entry resolves to a default ResolvedMedia.
        if (found == by_page.end()) return media;
        const Media& m = found->second;
        media.description = probe_description(std::u16string(page_url) + u".media", std::u16string(title),
                                              m.seconds, m.kbps);
        media.figures = {m.seconds, m.kbps, m.non_stereo};
        return media;
      },
  };
}

}  // namespace qv::agent::testing
