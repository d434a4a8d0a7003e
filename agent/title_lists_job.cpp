/*
 * Collects song titles from every plug-in's search, in passes, until title_collection_done says
 * enough, then renders them as an XML or JSON track list. Each pass takes at most one result per
 * plug-in and keeps field 5 of the newline-separated record, trimmed and HTML-decoded, when
 * keyword_filter gives 1. The search is started before the clock, and the clock is started before
 * the first pass.
 */
#include "agent/title_lists_job.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "agent/scoring.h"
#include "agent/track_lists.h"
#include "common/html_decode.h"
#include "common/markers.h"

namespace qv::agent {

// Examples: 20 titles at 2000 ms stop the collection; at 7000 ms 3 titles suffice; past 8000 ms it
// stops with any count; more than 30 titles stop it at any time.
bool title_collection_done(long elapsed_ms, size_t title_count) {
  if (elapsed_ms > 1500 && title_count >= 20) return true;
  if (elapsed_ms > 6000 && (title_count >= 3 || elapsed_ms > 8000)) return true;
  return title_count > 30;
}

// The three lambdas share one start time through the shared pointer, so every copy of the clock
// measures from the same start call.
TitlePassClock steady_title_pass_clock() {
  auto start = std::make_shared<std::chrono::steady_clock::time_point>();
  return {
      [start] { *start = std::chrono::steady_clock::now(); },
      [start] {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - *start)
                                     .count());
      },
      [] { std::this_thread::sleep_for(std::chrono::milliseconds(kTitlePassPauseMs)); },
  };
}

std::vector<std::u16string> collect_titles(ServerPlugins& plugins, std::u16string_view search_text,
                                           const TitlePassClock& clock) {
  plugins.start_search(search_text, false);
  clock.start();
  std::vector<std::u16string> titles;
  // A do-while loop, so at least one pass and one pause run before the stop rule is checked.
  do {
    for (size_t i = 0; i < plugins.size(); ++i) {
      const std::optional<std::u16string> record = plugins.take_result(*plugins.record(i));
      // A plug-in with no result this pass, or an empty one, adds nothing.
      if (!record || record->empty()) continue;
      std::u16string title = ReplaceHTMLStrings(trim_spaces(field_at(*record, u"\n", 5)));
      if (keyword_filter(title, search_text) == 1) titles.push_back(std::move(title));
    }
    clock.pause();
  } while (!title_collection_done(clock.elapsed_ms(), titles.size()));
  return titles;
}

std::u16string run_xml_titles_job(std::u16string_view search_text, AgentContext& context) {
  return xml_track_list(collect_titles(context.plugins, search_text, steady_title_pass_clock()));
}

std::u16string run_json_titles_job(std::u16string_view search_text, AgentContext& context) {
  return json_track_list(collect_titles(context.plugins, search_text, steady_title_pass_clock()));
}

}  // namespace qv::agent
