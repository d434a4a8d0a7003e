// The heads the converter's proxy reads: a request of ffprobe's, in the absolute form a proxy
// gets, and the answer of the host it went to, which may redirect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// An origin the proxy reaches over TLS while ffprobe asks it for plain http.
struct Origin {
  std::string host;
  uint16_t port = 0;
  bool operator==(const Origin&) const = default;
};

// An https address as the proxy's asker writes it: "http://", the host, ":" and the port (443
// when none is written), and the rest; the origin it names. Nothing for any other address.
std::optional<std::string> plain_address(std::string_view address, Origin* origin = nullptr);

// The answer's head with every Location that names an https address written as plain_address
// does; the origins they name are added to tls_origins.
std::string with_plain_locations(std::string_view head, std::vector<Origin>& tls_origins);

}  // namespace qv::converter
