// Readable forms of the agent's answers for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace qv::starter {

// Splits a burst of messages ("INFO 1.0" ... 0x03 0x07, "SONG 1.0" ...) and writes each one
// readably: its kind, its fields, and the payload's lines (a JSON track list one entry a line).
std::string describe_answers(std::string_view bytes);

}  // namespace qv::starter
