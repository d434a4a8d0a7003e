// What a song job's agent is doing, as it tells its starter on its standard output while it
// works: one line "progress SEARCHED SITES CHECKED" (decimal numbers, a line feed after it)
// each time a figure changes. SEARCHED of the SITES searched have ended; CHECKED candidates
// were resolved and measured so far. The link messages stay as they are; this line is only for
// a starter that reads the agent's output (the desktop program's loading page shows it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct AgentProgress {
  int sites_searched = 0;
  int sites = 0;
  int candidates_checked = 0;
  bool operator==(const AgentProgress&) const = default;
};

// The line for it, with its line feed.
std::string progress_line(const AgentProgress& progress);

// The progress a line (without its line feed) tells; nothing for any other line, for numbers
// beyond 100000, or for more sites searched than there are.
std::optional<AgentProgress> read_progress_line(std::string_view line);

}  // namespace qv
