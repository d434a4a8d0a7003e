// Which addresses outside input may make the programs connect to. A site, a feed, a peer or a
// media file names addresses; none of them may steer a connection to this machine or its private
// networks, to a local file or to any scheme but http and https. The host map
// (QUAVERLY_CONNECT_TO) is the user's own choice and is not judged here: the code that connects
// lets a host the map routes go where the map says.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::address {

// This machine (loop-back, and every address of its interfaces, read at each call), private and
// shared networks, link-local, unspecified, multicast and reserved addresses: IPv4, IPv6, and
// IPv4 carried in IPv6 (mapped, compatible, NAT64).
bool is_local_ip(const sockaddr* address);

// The same for a host written as a number: IPv4 also in the short, hexadecimal and octal forms
// the resolver reads ("127.1", "0x7f.1", "2130706433") and with one final dot ("127.0.0.1.",
// "0x7f000001."), IPv6 with or without brackets (and a zone after "%"). False for a name.
bool is_local_ip(std::string_view host);

// "localhost" and the names under it ("media.localhost"), in any letter case, with or without a
// final dot.
bool is_local_name(std::string_view host);

// A local name or a local number.
bool is_local_host(std::string_view host);

struct WebAddress {
  bool https = false;
  std::string host;   // as written (without the brackets of an IPv6 address)
  uint16_t port = 0;  // the written port, else 80 or 443
};

// An http or https address (the scheme in any letter case) that names a host: "scheme://", then
// an authority (an optional user part up to the last "@", the host, an IPv6 address in brackets,
// an optional ":" and port), then the end or "/", "?" or "#". Nothing for anything else, nor for
// an address holding a control character, or a space or backslash in its authority.
std::optional<WebAddress> parse_web_address(std::string_view address);

// Whether an address that came from outside may be used at all: a web address as above whose
// host is neither a local name nor a local number. (A name that resolves to a local address is
// caught where the connection is made.)
bool is_outside_web_address(std::string_view address);
bool is_outside_web_address(std::u16string_view address);

// Whether a host (a name or a number) is local or the resolver gives a local address for it
// among its addresses. A name the resolver does not know is not local (nothing can connect to
// it).
bool reaches_local(std::string_view host);

}  // namespace qv::address
