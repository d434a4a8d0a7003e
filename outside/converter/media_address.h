// Which addresses the converter looks at at all, and where their host is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/stream.h"

namespace qv::converter {

// The media's host, and where a connection to it may go (found once: the proxy connects there
// for the media's requests, with no second look-up of the name).
struct ProbeTarget {
  std::string host;
  uint16_t port = 0;
  net::Destination destination;
};

// The target of an http or https address (the scheme in any letter case) that names a host and
// holds no control character, whose host is neither local nor private by its name or number and,
// unless the host map routes it, does not resolve to a local address either; nothing for any
// other. Files, data, playlists of other protocols and listening sockets are never asked for. A
// name the resolver does not know is looked at (nothing can connect to it).
std::optional<ProbeTarget> probe_target(std::string_view address);

}  // namespace qv::converter
