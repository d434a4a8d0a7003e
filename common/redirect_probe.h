// Reads where a URL points without following it.
#pragma once

#include <string>
#include <string_view>

#include "platform/inet/qinet.h"

namespace qv {

// The Location of url's response (entity-decoded, line breaks removed), or the percent-decoded
// url itself when there is none or the url cannot be opened. Reads headers only.
std::u16string probe_redirect(qinet* session, std::u16string_view url);

}  // namespace qv
