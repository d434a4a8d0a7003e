/*
 * Socket helpers shared by the TCP client and the stream code: error text, closing, IPv4 parsing,
 * and a loop that sends a whole buffer.
 */
#include "platform/net/socket_util.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qv::net::detail {

std::string error_text(int error) {
  return std::generic_category().message(error);
}

void close_socket(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool parse_ipv4(std::string_view text, in_addr& address) {
  // Copied because inet_pton needs a NUL-terminated string, which a string_view need not be.
  std::string s(text);
  return inet_pton(AF_INET, s.c_str(), &address) == 1;
}

int send_all(int fd, const char* data, size_t size, int stall_ms) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      int ready = ::poll(&p, 1, stall_ms);
      // A negative stall_ms makes poll wait without limit; the limit starts over after each
      // partial send.
      if (ready == 0) return ETIMEDOUT;
      if (ready < 0 && errno != EINTR) return errno;
      continue;
    }
    // A send that returns 0 for a non-empty buffer is reported as EPIPE.
    return n < 0 ? errno : EPIPE;
  }
  return 0;
}

}  // namespace qv::net::detail
