// The web as a fuzz target sees it: libqinet's interface answered from the fuzz input instead of
// the network, so that the real download, page resolution and header reading code runs on
// whatever bytes the fuzzer makes up. A target links stand_in_web.cpp, whose qinet_* functions
// take the place of libqinet's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/inet/qinet.h"

namespace qv::fuzz {

// The answers of the coming requests, in order: each opened URL and each sent request takes
// the next one, whatever it asks for; once they are used up, opening and sending fail. An
// answer that starts with "HTTP/" brings its own status line and headers up to its first
// empty line; any other is the body of a plain "200 OK".
void serve(const std::vector<std::string_view>& answers);

// A session handle of the stand-in web (never null).
qinet* session();

}  // namespace qv::fuzz
