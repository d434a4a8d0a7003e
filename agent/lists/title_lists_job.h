// The title-listing jobs "6" (XML track list) and "10" (JSON track list): every plug-in searches
// for the job text, and the titles the keyword filter lets through are listed in arrival order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_context.h"
#include "agent/song_job/phase_clock.h"
#include "agent/server_plugins.h"

namespace qv::agent {

// Milliseconds between two passes over the plug-ins.
inline constexpr int kTitlePassPauseMs = 30;

// Whether collecting ends after a pass, with elapsed ms since the searches started and the
// number of titles listed so far: enough titles after 1.5 s, at least three after 6 s, in any
// case after 8 s, and at once when there are more than 30.
bool title_collection_done(long elapsed_ms, size_t title_count);

// Starts a search for the text in every plug-in and collects titles until the stop rule says so:
// each pass takes at most one waiting record from every plug-in; a record's title (field 5,
// trimmed and entity-decoded) is kept when the keyword filter accepts it for the search text.
// The searches are left running.
std::vector<std::u16string> collect_titles(ServerPlugins& plugins, std::u16string_view search_text,
                                           const PhaseClock& clock);

// Job "6": the titles as an XML track list.
std::u16string run_xml_titles_job(std::u16string_view search_text, AgentContext& context);
// Job "10": the titles as a JSON track list.
std::u16string run_json_titles_job(std::u16string_view search_text, AgentContext& context);

}  // namespace qv::agent
