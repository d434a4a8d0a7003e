// A private X display for the window tests: an Xvfb of this process, started at the first call
// and ended with the process's tests. Each test program gets its own, so tests that type into
// windows never type into each other's.
#pragma once

#include <string>

namespace qv::testing {

// Starts the display once and points DISPLAY at it. False (with a failed assertion) when Xvfb
// cannot be started.
bool use_virtual_display();

// The display's name (":N"), empty before use_virtual_display().
std::string virtual_display_name();

}  // namespace qv::testing
