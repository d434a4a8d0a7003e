// A program telling its starter something on its standard output while it works.
#pragma once

#include <string_view>

namespace qv::process {

// Writes bytes to the standard output at once (no buffering in between). A reader that has
// gone costs the program nothing: the write fails (false) instead of raising SIGPIPE.
bool write_standard_output(std::string_view bytes);

}  // namespace qv::process
