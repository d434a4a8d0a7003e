// The heads the converter's proxy reads: a request of ffprobe's, in the absolute form a proxy
// gets, and the answer of the host it went to, which may redirect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::converter {

struct Forward {
  std::string host;  // as the address names it (an IPv6 address without brackets)
  uint16_t port = 0;
  std::string head;  // the request as the host gets it, its empty line included
};

// The request to pass on, when the head (up to, not with, its empty line) asks for an http
// address in absolute form: the request line with the address's path and query, the header
// lines but those of the hop to the proxy, and "Connection: close". Nothing for any other
// request (another scheme, no host, "CONNECT", a control character in the address).
std::optional<Forward> forward_of(std::string_view head);

// Whether an answer's head (up to, not with, its empty line) may go back to the asker: not an
// interim answer (1xx), and for a redirect (3xx) every Location is a path on the same host or a
// web address of an outside host (see platform/address), with no control character.
bool answer_allowed(std::string_view head);

}  // namespace qv::converter
