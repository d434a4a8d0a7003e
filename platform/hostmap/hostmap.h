// The host map: QUAVERLY_CONNECT_TO sends connections for named hosts somewhere else while the
// URL and the Host header stay as they are. HTTP, the agent's TCP links and the converter all
// route through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::hostmap {

struct Endpoint {
  std::string host;
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// One entry "HOST:PORT:CONNECT-HOST:CONNECT-PORT". An empty host or port matches any; an empty
// connect host or port keeps the original one. IPv6 addresses are written in brackets.
struct Entry {
  std::string host;
  std::string port;
  std::string connect_host;
  std::string connect_port;
};

// Parses a comma-separated map; malformed entries are skipped.
std::vector<Entry> parse(std::string_view map_text);

// True for a literal IPv4 or IPv6 address (with or without brackets).
bool is_numeric_address(std::string_view host);

// Where a connection to host:port goes under the given map: the first matching entry wins, and
// no entry applies to a numeric address.
Endpoint route(const std::vector<Entry>& map, std::string_view host, uint16_t port);

// The same under the map in QUAVERLY_CONNECT_TO (read at each call).
Endpoint route(std::string_view host, uint16_t port);

}  // namespace qv::hostmap
