/*
 * An IPv4 TCP client that connects to a host as the host map routes it, trying each resolved
 * address with a blocking connect. send pushes the whole buffer with no stall limit. poll reports
 * whether data, a close or an error came, reading and discarding incoming bytes. peer_is_own_user
 * asks the kernel who owns the socket at the other end. error_ keeps the message of the last
 * failed connect or send.
 */
#include "platform/net/tcp_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/hostmap/hostmap.h"
#include "platform/net/peer_owner.h"
#include "platform/net/socket_util.h"

namespace qv::net {
namespace {

// The IPv4 addresses of host: the address itself when numeric, else those the resolver gives.
std::vector<in_addr> addresses_of(const std::string& host, std::string& error) {
  in_addr numeric{};
  // A numeric address skips the resolver.
  if (detail::parse_ipv4(host, numeric)) return {numeric};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    // With EAI_SYSTEM the reason is in errno rather than the return code.
    error = host + ": " + (rc == EAI_SYSTEM ? detail::error_text(errno) : gai_strerror(rc));
    return {};
  }
  std::vector<in_addr> result;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // hints allow only AF_INET, so each ai_addr is a sockaddr_in; its port is unused, and connect
    // sets target.port itself.
    result.push_back(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
  }
  freeaddrinfo(found);
  return result;
}

// A blocking connect; one cut short by a signal goes on in the background, so wait for it.
int connect_socket(int fd, const sockaddr_in& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  // After EINTR or EINPROGRESS the connect goes on in the kernel; poll with no limit waits for it,
  // then SO_ERROR gives its result, 0 on success.
  if (errno != EINTR && errno != EINPROGRESS) return errno;
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

}  // namespace

TcpClient::~TcpClient() {
  close();
}

TcpClient::TcpClient(TcpClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::move(other.error_)) {}

TcpClient& TcpClient::operator=(TcpClient&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool TcpClient::connect(std::string_view host, uint16_t port) {
  close();
  error_.clear();
  hostmap::Endpoint target = hostmap::route(host, port);
  // error_ is set here only when the resolver fails; an empty list with no error ends as "no IPv4
  // address".
  std::vector<in_addr> addresses = addresses_of(target.host, error_);
  for (const in_addr& a : addresses) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error_ = detail::error_text(errno);
      return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(target.port);
    address.sin_addr = a;
    int rc = connect_socket(fd, address);
    if (rc == 0) {
      fd_ = fd;
      return true;
    }
    // Each failed address overwrites error_, so after all of them fail it describes the last.
    error_ = target.host + ":" + std::to_string(target.port) + ": " + detail::error_text(rc);
    detail::close_socket(fd);
  }
  if (error_.empty()) error_ = target.host + ": no IPv4 address";
  return false;
}

bool TcpClient::send(std::string_view bytes) {
  if (fd_ < 0) {
    error_ = "not connected";
    return false;
  }
  // A stall limit of -1 means a send waiting for room is never cut short.
  int rc = detail::send_all(fd_, bytes.data(), bytes.size(), -1);
  if (rc != 0) error_ = detail::error_text(rc);
  return rc == 0;
}

ClientEvent TcpClient::poll(int timeout_ms) {
  if (fd_ < 0) return ClientEvent::error;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR ? ClientEvent::none : ClientEvent::error;
  if (ready == 0) return ClientEvent::none;

  // Drop what is there (a bounded amount, so a flooding peer cannot keep us here).
  char chunk[4096];
  bool got_data = false;
  // At most 16 reads of 4096 bytes per call; data is reported even when more is still waiting.
  for (int i = 0; i < 16; ++i) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      got_data = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (got_data) break;  // the end or the failure shows at the next poll
    if (n == 0) return ClientEvent::closed;
    // Nothing was read: readiness without data ends as none.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ClientEvent::none;
    return ClientEvent::error;
  }
  return ClientEvent::data;
}

bool TcpClient::peer_is_own_user(int wait_ms) const {
  return fd_ >= 0 && net::peer_is_own_user(fd_, wait_ms);
}

void TcpClient::close() {
  detail::close_socket(fd_);
}

}  // namespace qv::net
