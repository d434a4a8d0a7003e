// Shared by the TCP client and server; not for use outside platform/net.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::net::detail {

std::string error_text(int error);

// Closes fd when it is open and marks it closed.
void close_socket(int& fd);

// A numeric IPv4 address.
bool parse_ipv4(std::string_view text, in_addr& address);

// Sends all of data, never raising SIGPIPE. On a non-blocking socket it waits for room, up to
// stall_ms at a time without progress. Returns 0 or an errno.
int send_all(int fd, const char* data, size_t size, int stall_ms);

}  // namespace qv::net::detail
