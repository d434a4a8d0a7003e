// Log lines hold only printable characters: whatever a peer sent is written with its control
// characters (C0, DEL, C1), line and paragraph separators, direction overrides and undecodable
// bytes as escapes, and cut to a readable length.
#pragma once

#include <string>
#include <string_view>

namespace qv::central {

inline constexpr size_t kLongestLogLine = 1000;

std::string printable_line(std::string_view utf8);

}  // namespace qv::central
