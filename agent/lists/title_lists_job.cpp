/*
 * Gathers titles for jobs "6" and "10". All plug-ins start the search, then passes take one record
 * from each plug-in. After each pass the collector pauses and applies the stop rule. The kept
 * titles are then written as an XML or JSON track list.
 */
#include "agent/lists/title_lists_job.h"

#include <optional>

#include "agent/scoring.h"
#include "agent/lists/track_lists.h"
#include "common/html_decode.h"
#include "common/markers.h"

namespace qv::agent {

// At 2000 ms with 20 titles it ends; at 7000 ms with 2 titles it goes on; at 8001 ms with none it
// ends; 31 titles end it at any time.
bool title_collection_done(long elapsed_ms, size_t title_count) {
  if (elapsed_ms > 1500 && title_count >= 20) return true;
  if (elapsed_ms > 6000 && (title_count >= 3 || elapsed_ms > 8000)) return true;
  return title_count > 30;
}

std::vector<std::u16string> collect_titles(ServerPlugins& plugins, std::u16string_view search_text,
                                           const PhaseClock& clock) {
  plugins.start_search(search_text, false);
  clock.start();
  std::vector<std::u16string> titles;
  // A do-while, so at least one pass over the plug-ins runs before the rule is checked.
  do {
    for (size_t i = 0; i < plugins.size(); ++i) {
      const std::optional<std::u16string> record = plugins.take_result(*plugins.record(i));
      if (!record || record->empty()) continue;
      std::u16string title = record_title(*record);
      // Only a filter result of exactly 1 keeps the title.
      if (keyword_filter(title, search_text) == 1) titles.push_back(std::move(title));
    }
    clock.pause(kTitlePassPauseMs);
  } while (!title_collection_done(clock.elapsed_ms(), titles.size()));
  return titles;
}

std::u16string run_xml_titles_job(std::u16string_view search_text, AgentContext& context) {
  return xml_track_list(collect_titles(context.plugins, search_text, steady_phase_clock()));
}

std::u16string run_json_titles_job(std::u16string_view search_text, AgentContext& context) {
  return json_track_list(collect_titles(context.plugins, search_text, steady_phase_clock()));
}

}  // namespace qv::agent
