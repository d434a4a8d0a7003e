#include "platform/net/stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/address/outside_address.h"
#include "platform/hostmap/hostmap.h"
#include "platform/net/socket_util.h"

namespace qv::net {
namespace {

// Waits for events on fd; false when the time ran out or the wait failed.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, timeout_ms);
    if (ready > 0) return true;
    // EINTR starts poll again with the full timeout_ms.
    if (ready == 0 || errno != EINTR) return false;
  }
}

// One connect with a time limit; the connected socket, or -1.
int connect_within(const sockaddr* address, socklen_t size, int timeout_ms) {
  // Non-blocking only so the connect can be bounded by timeout_ms; blocking mode is restored once
  // connected.
  const int fd = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int error = 0;
  if (::connect(fd, address, size) != 0) {
    error = errno;
    // EINPROGRESS means the connect is still under way. If the wait runs out, error stays
    // ETIMEDOUT; otherwise SO_ERROR gives the connect's result, 0 on success.
    if (error == EINPROGRESS || error == EINTR) {
      error = ETIMEDOUT;
      if (wait_for(fd, POLLOUT, timeout_ms)) {
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
  }
  if (error != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The resolver's addresses for host (a name or a number) and port.
Destination resolve(const std::string& host, uint16_t port) {
  Destination out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // A failed lookup returns an empty Destination, which find_outside turns into Reach::failed.
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return out;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    sockaddr_storage storage{};
    // addresses and sizes grow together, one entry per resolver result, so connect_outside can use
    // the same index in both.
    std::memcpy(&storage, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof storage));
    out.addresses.push_back(storage);
    out.sizes.push_back(a->ai_addrlen);
  }
  freeaddrinfo(found);
  return out;
}

std::string without_brackets(std::string_view host) {
  // "[::1]" becomes "::1" for the checks and the resolver; a lone bracket is left in place.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

}  // namespace

Stream::~Stream() {
  close();
}

Stream::Stream(Stream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

long Stream::read_some(char* out, size_t size, int timeout_ms) {
  // The socket is polled first, so recv finds data or an end; a 0 from recv is the peer's orderly
  // close.
  if (fd_ < 0 || !wait_for(fd_, POLLIN, timeout_ms)) return -1;
  for (;;) {
    const ssize_t got = ::recv(fd_, out, size, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

bool Stream::write_all(std::string_view bytes, int stall_ms) {
  return fd_ >= 0 && detail::send_all(fd_, bytes.data(), bytes.size(), stall_ms) == 0;
}

void Stream::shutdown_write() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void Stream::send_at_once() {
  const int on = 1;
  if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void Stream::hold_little(int bytes) {
  if (fd_ < 0) return;
  // The kernel may adjust the requested sizes, so bytes is a request rather than an exact limit.
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void Stream::close() {
  detail::close_socket(fd_);
}

Listener::~Listener() {
  close();
}

// Closes any earlier socket first. On any failure the new one is closed too; getsockname reads
// back the port the kernel picked for port 0.
bool Listener::listen_loopback(uint16_t port) {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t size = sizeof address;
  std::string unused;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 64) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      !peer_owners_are_told(unused)) {  // it could serve nobody
    close();
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

Accepted Listener::accept(int timeout_ms) {
  Accepted accepted;
  if (fd_ < 0 || !wait_for(fd_, POLLIN, timeout_ms)) return accepted;
  // A failed accept4 gives -1, so the result is a closed Accepted with refused false.
  Stream stream(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  if (!stream.is_open()) return accepted;
  // Checked before any byte is read; an owner that cannot be found is refused just like another
  // user's.
  accepted.owner = tcp_peer_owner(stream.fd());
  if (!accepted.owner.known || accepted.owner.uid != geteuid()) {
    accepted.refused = true;
    return accepted;  // the stream closes here
  }
  accepted.stream = std::move(stream);
  return accepted;
}

void Listener::close() {
  detail::close_socket(fd_);
}

Destination find_outside(std::string_view host, uint16_t port) {
  Destination destination;
  const std::string plain = without_brackets(host);
  // A local name or number never goes anywhere, routed or not (no entry routes a number).
  if (address::is_local_host(plain)) {
    destination.reach = Reach::local;
    return destination;
  }
  const hostmap::Endpoint target = hostmap::route(plain, port);
  // A change of host or of port alone counts as routed.
  const bool routed = !(target.host == plain && target.port == port);
  destination = resolve(target.host, target.port);
  if (!routed) {
    for (const sockaddr_storage& a : destination.addresses) {
      if (address::is_local_ip(reinterpret_cast<const sockaddr*>(&a)))
        return {Reach::local, {}, {}};
    }
  }
  destination.reach = destination.addresses.empty() ? Reach::failed : Reach::connected;
  return destination;
}

Stream connect_outside(const Destination& destination, int timeout_ms, Reach& reach) {
  // reach starts as local for a local destination and as failed otherwise; only a successful
  // connect makes it connected.
  reach = destination.reach == Reach::local ? Reach::local : Reach::failed;
  if (destination.reach != Reach::connected) return Stream();
  // Each address gets its own full timeout_ms, so n addresses may take up to n times that.
  for (size_t i = 0; i < destination.addresses.size(); ++i) {
    const int fd = connect_within(reinterpret_cast<const sockaddr*>(&destination.addresses[i]),
                                  destination.sizes[i], timeout_ms);
    if (fd >= 0) {
      reach = Reach::connected;
      return Stream(fd);
    }
  }
  return Stream();
}

Stream connect_outside(std::string_view host, uint16_t port, int timeout_ms, Reach& reach) {
  return connect_outside(find_outside(host, port), timeout_ms, reach);
}

}  // namespace qv::net
