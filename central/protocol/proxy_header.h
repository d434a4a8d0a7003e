// The PROXY protocol's version 1 header, which a TCP load balancer puts before what its client
// sends, naming the client's address:
//   "PROXY TCP4 203.0.113.7 192.0.2.1 51000 3003\r\n"   (or TCP6 with IPv6 addresses)
//   "PROXY UNKNOWN ...\r\n"                              (the balancer's own connection)
// At most 107 bytes with its line end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::central {

struct ProxyHeader {
  enum State { kIncomplete, kBad, kRead } state = kIncomplete;
  std::string source;  // kRead: the client's address; empty for UNKNOWN
  size_t length = 0;   // kRead: bytes of the header, line end included
};

inline constexpr size_t kLongestProxyHeader = 107;
// How every header begins.
inline constexpr std::string_view kProxySignature = "PROXY ";

// Reads the header at the start of what a connection has sent so far.
ProxyHeader read_proxy_header(std::string_view received);

}  // namespace qv::central
