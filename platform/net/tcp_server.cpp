/*
 * Runs a poll loop over one listening socket and a map of client sockets, and turns readiness into
 * one ServerEvent for each next_event call. check_listener either admits a connection under a
 * fresh id or closes it and reports it as refused. check_client peeks at one byte to tell waiting
 * data from an end. Ids come from next_id_, which close never resets, and last_served_ carries the
 * round-robin position from one call to the next. receive and send act only on ids still in
 * clients_.
 */
#include "platform/net/tcp_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/net/socket_util.h"

namespace qv::net {
namespace {

// The listener's slot in the poll list; client ids start at 1, so 0 never names a client and
// always sorts first.
constexpr ClientId kListener = 0;

ServerEvent event(ServerEventKind kind, ClientId client) {
  ServerEvent made;
  made.kind = kind;
  made.client = client;
  return made;
}

// Rounds up, so 0.3 ms left becomes 1 and poll still waits; 0 comes only once the deadline has
// passed, and that is what ends the waiting loops.
int milliseconds_left(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TcpServer::~TcpServer() {
  close();
}

TcpServer::TcpServer(TcpServer&& other) noexcept {
  *this = std::move(other);
}

TcpServer& TcpServer::operator=(TcpServer&& other) noexcept {
  if (this != &other) {
    close();
    // other is left with no listener, port or clients, so its destructor closes nothing that now
    // belongs here.
    listen_fd_ = std::exchange(other.listen_fd_, -1);
    port_ = std::exchange(other.port_, 0);
    clients_ = std::move(other.clients_);
    other.clients_.clear();
    next_id_ = other.next_id_;
    last_served_ = other.last_served_;
    max_clients_ = other.max_clients_;
    error_ = std::move(other.error_);
  }
  return *this;
}

bool TcpServer::listen(std::string_view address, uint16_t port) {
  close();
  error_.clear();
  sockaddr_in bind_address{};
  bind_address.sin_family = AF_INET;
  bind_address.sin_port = htons(port);
  bind_address.sin_addr.s_addr = htonl(INADDR_ANY);
  // An empty address keeps INADDR_ANY; any other text must parse as an IPv4 address.
  if (!address.empty() && !detail::parse_ipv4(address, bind_address.sin_addr)) {
    error_ = std::string(address) + ": not an IPv4 address";
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = detail::error_text(errno);
    return false;
  }
  int on = 1;
  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  // getsockname reads back the bound port, which differs from port when port is 0 and the kernel
  // chose one.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) {
    error_ = detail::error_text(errno);
    detail::close_socket(fd);
    return false;
  }
  // Serving the user's own processes alone needs the kernel to say whose a connection is.
  if (std::string why; !peer_owners_are_told(why)) {
    error_ = why;
    detail::close_socket(fd);
    return false;
  }
  listen_fd_ = fd;
  port_ = ntohs(bound.sin_port);
  return true;
}

ServerEvent TcpServer::next_event(int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  std::vector<pollfd> fds;
  std::vector<ClientId> ids;
  for (;;) {
    fds.clear();
    ids.clear();
    if (listen_fd_ >= 0) {
      fds.push_back({listen_fd_, POLLIN, 0});
      ids.push_back(kListener);
    }
    for (const auto& [id, fd] : clients_) {
      fds.push_back({fd, POLLIN, 0});
      ids.push_back(id);
    }
    // A negative time-out waits with no limit (-1); otherwise each pass waits only what is left of
    // the one deadline, so signals and empty wake-ups do not stretch it.
    int wait_ms = timeout_ms < 0 ? -1 : milliseconds_left(deadline);
    int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0 && errno != EINTR) return {};
    if (ready > 0) {
      // Start after the one served last, so every ready socket gets its turn.
      size_t start = 0;
      while (start < ids.size() && ids[start] <= last_served_) ++start;
      for (size_t k = 0; k < fds.size(); ++k) {
        size_t i = (start + k) % fds.size();
        if (fds[i].revents == 0) continue;
        ServerEvent event = ids[i] == kListener ? check_listener()
                                                : check_client(ids[i], fds[i].fd, fds[i].revents);
        if (event.kind != ServerEventKind::none) {
          last_served_ = ids[i];
          return event;
        }
      }
    }
    // Nothing to report (a time-out, a signal, or readiness that came to nothing).
    if (timeout_ms >= 0 && milliseconds_left(deadline) == 0) return {};
  }
}

ServerEvent TcpServer::check_listener() {
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return {};
  ServerEvent refused = event(ServerEventKind::refused, 0);
  // The limit is checked before the owner lookup; a connection is kept only when its owner is
  // known and matches the effective user id.
  refused.too_many = max_clients_ > 0 && clients_.size() >= max_clients_;
  if (!refused.too_many) refused.owner = tcp_peer_owner(fd);
  if (refused.too_many || !refused.owner.known || refused.owner.uid != geteuid()) {
    detail::close_socket(fd);
    return refused;
  }
  ClientId id = next_id_++;
  clients_.emplace(id, fd);
  return event(ServerEventKind::connect, id);
}

ServerEvent TcpServer::check_client(ClientId client, int fd, short revents) {
  char byte;
  // MSG_PEEK leaves the byte for receive: a positive count means data, 0 means the peer closed,
  // and an error that is not a retryable one ends the client.
  ssize_t n = (revents & POLLNVAL) ? -1 : ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return event(ServerEventKind::data, client);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
  close(client);
  return event(ServerEventKind::disconnect, client);
}

size_t TcpServer::receive(ClientId client, void* buffer, size_t size) {
  auto it = clients_.find(client);
  if (it == clients_.end() || size == 0) return 0;
  for (;;) {
    ssize_t n = ::recv(it->second, buffer, size, MSG_DONTWAIT);
    if (n > 0) return static_cast<size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;  // nothing now; an end or a failure is reported by next_event
  }
}

bool TcpServer::send(ClientId client, std::string_view bytes) {
  auto it = clients_.find(client);
  if (it == clients_.end()) {
    error_ = "unknown client";
    return false;
  }
  int rc = detail::send_all(it->second, bytes.data(), bytes.size(), kSendStallMs);
  if (rc != 0) error_ = detail::error_text(rc);
  return rc == 0;
}

void TcpServer::close(ClientId client) {
  auto it = clients_.find(client);
  if (it == clients_.end()) return;
  detail::close_socket(it->second);
  clients_.erase(it);
}

void TcpServer::close() {
  for (auto& [id, fd] : clients_) detail::close_socket(fd);
  clients_.clear();
  detail::close_socket(listen_fd_);
  port_ = 0;
}

}  // namespace qv::net
