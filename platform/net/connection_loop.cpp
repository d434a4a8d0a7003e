/*
 * Serves TCP connections on one thread with epoll. Each epoll entry carries either a connection id
 * or a marked value for a listener or for the eventfd that wakes the loop. run() repeatedly waits
 * at most 100 ms, dispatches ready sockets to accept_from, write_to and read_from, runs work
 * posted from other threads, and checks deadlines. Output the socket does not take at once is
 * queued per connection, summed in output_waiting_, and written as epoll reports room. drop() is
 * the one place a connection is closed, and it keeps the listener counts and that sum in step.
 */
#include "platform/net/connection_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/socket_util.h"

namespace qv::net {
namespace {

// epoll data of what is not a connection.
constexpr uint64_t kListenerMark = uint64_t{1} << 63;
// Connection ids count up from 1, so they stay far below both marks and do not collide with them.
constexpr uint64_t kWakeMark = uint64_t{1} << 62;
// This is also the longest epoll wait, so stop requests and deadlines are looked at at least this
// often.
constexpr auto kDeadlineCheck = std::chrono::milliseconds(100);
// Caps the accepts per readiness event, so one busy listener does not hold up the other sockets.
constexpr int kAcceptsPerTurn = 64;

std::string numeric_address(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &v6, text, sizeof text);
    }
  }
  return text;
}

}  // namespace

ConnectionLoop::ConnectionLoop(ConnectionHandler& handler, size_t output_budget)
    : handler_(handler), output_budget_(output_budget) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  // Non-blocking, so draining the counter in run() never blocks; the counter merges any number of
  // wake-ups into one event.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // A failed setup is reported through error(); listen() and run() then do nothing.
  if (epoll_fd_ < 0 || wake_fd_ < 0) {
    error_ = "no event loop: " + detail::error_text(errno);
    return;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeMark;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &event);
}

ConnectionLoop::~ConnectionLoop() {
  for (auto& [id, connection] : connections_) ::close(connection.fd);
  for (Listener& listener : listeners_) detail::close_socket(listener.fd);
  detail::close_socket(wake_fd_);
  detail::close_socket(epoll_fd_);
}

std::optional<uint16_t> ConnectionLoop::listen(int tag, std::string_view address, uint16_t port,
                                               size_t max_connections) {
  if (epoll_fd_ < 0 || wake_fd_ < 0) return std::nullopt;  // error() says why
  sockaddr_storage bind_address{};
  socklen_t bind_size = 0;
  const std::string text(address);
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  // The text is tried as IPv4 first, then as IPv6; host names are rejected.
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&bind_address, &v4, sizeof v4);
    bind_size = sizeof v4;
  } else if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&bind_address, &v6, sizeof v6);
    bind_size = sizeof v6;
  } else {
    error_ = text + ": not a numeric IPv4 or IPv6 address";
    return std::nullopt;
  }
  int fd = ::socket(bind_address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = detail::error_text(errno);
    return std::nullopt;
  }
  int on = 1;
  sockaddr_storage bound{};
  socklen_t bound_size = sizeof bound;
  // SO_REUSEADDR lets a restart bind a port whose old connections are still in TIME_WAIT.
  // getsockname reads back the port actually bound, which matters when port 0 asked for a free
  // one.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&bind_address), bind_size) != 0 ||
      ::listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0) {
    error_ = text + " port " + std::to_string(port) + ": " + detail::error_text(errno);
    ::close(fd);
    return std::nullopt;
  }
  epoll_event event{};
  event.events = EPOLLIN;
  // The listener's index goes in the epoll data; it stays valid because listeners are only ever
  // appended.
  event.data.u64 = kListenerMark | listeners_.size();
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  listeners_.push_back({fd, tag, max_connections, 0});
  const uint16_t bound_port = bound.ss_family == AF_INET
                                  ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                  : reinterpret_cast<sockaddr_in6&>(bound).sin6_port;
  return ntohs(bound_port);
}

void ConnectionLoop::run() {
  if (epoll_fd_ < 0 || wake_fd_ < 0) return;
  running_ = true;
  epoll_event events[128];
  next_deadline_check_ = std::chrono::steady_clock::now() + kDeadlineCheck;
  for (;;) {
    {
      std::lock_guard lock(posted_mutex_);
      // The stop flag is read under the same mutex that stop() sets it with.
      if (stop_asked_) break;
    }
    const int ready = epoll_wait(epoll_fd_, events, 128, static_cast<int>(kDeadlineCheck.count()));
    for (int i = 0; i < ready; ++i) {
      const uint64_t data = events[i].data.u64;
      // Reading the eventfd resets its counter so it stops reporting ready; the posted work itself
      // runs after the events.
      if (data == kWakeMark) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
        continue;
      }
      if (data & kListenerMark) {
        accept_from(static_cast<size_t>(data & ~kListenerMark));
        continue;
      }
      const ConnectionId id = data;
      auto found = connections_.find(id);
      if (found == connections_.end()) continue;
      const uint32_t what = events[i].events;
      // Output is written before input is read. A failed write drops the connection, hence the
      // is_open check.
      if (what & EPOLLOUT) write_to(id);
      if (!is_open(id)) continue;
      // When input is also reported, an error or hangup is handled by reading, so pending bytes
      // are still delivered and recv() itself ends the connection; without EPOLLIN the connection
      // is dropped directly.
      if (what & EPOLLIN) {
        read_from(id);
      } else if (what & (EPOLLERR | EPOLLHUP)) {
        // The handler hears of the close unless the connection was already closing after a send.
        drop(id, !found->second.closing);
      }
    }
    run_posted();
    if (std::chrono::steady_clock::now() >= next_deadline_check_) check_deadlines();
    if (stop_when_empty_ && connections_.empty()) break;
  }
  while (!connections_.empty()) drop(connections_.begin()->first, false);
  for (Listener& listener : listeners_) detail::close_socket(listener.fd);
  running_ = false;
}

void ConnectionLoop::stop() {
  {
    std::lock_guard lock(posted_mutex_);
    // The flag is set under the mutex and then the eventfd is written, so a loop blocked in
    // epoll_wait wakes at once instead of after up to 100 ms.
    stop_asked_ = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void ConnectionLoop::stop_accepting() {
  for (Listener& listener : listeners_) {
    // The listener is taken out of epoll and closed; connections already accepted keep running.
    if (listener.fd >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listener.fd, nullptr);
    detail::close_socket(listener.fd);
  }
}

void ConnectionLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(posted_mutex_);
    // Work is only queued here; run_posted runs it on the loop's thread.
    posted_.push_back(std::move(work));
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void ConnectionLoop::run_posted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lock(posted_mutex_);
    // Swapping out the queue lets the work run without the lock held, so work may post more, which
    // then runs on a later turn.
    work.swap(posted_);
  }
  for (auto& item : work) item();
}

void ConnectionLoop::accept_from(size_t index) {
  for (int n = 0; n < kAcceptsPerTurn; ++n) {
    // Looked up on every pass, since opened() runs handler code that may close the listeners.
    Listener& listener = listeners_[index];
    if (listener.fd < 0) return;
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &peer_size,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Running out of descriptors or memory would keep the listener ready and spin the loop, so
      // the listener leaves epoll until check_deadlines adds it again. Other errors, EAGAIN
      // included, just end this turn.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: leave the rest in the backlog until the next deadline check.
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listener.fd, nullptr);
      }
      return;
    }
    // Over the limit, a connection is still accepted and then closed at once: with a limit of 2
    // and 2 open, a third peer is accepted and closed.
    if (listener.open >= listener.max_connections) {
      ::close(fd);  // refused at once
      continue;
    }
    // Ids are never reused, so a late call with an old id finds nothing.
    const ConnectionId id = next_id_++;
    ++listener.open;
    // A new connection is reading, has no output, is neither closing nor set to reset, and has no
    // deadline.
    connections_[id] = Connection{fd, index, {}, true, false, false, std::nullopt};
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    handler_.opened(id, listener.tag, numeric_address(peer));
  }
}

void ConnectionLoop::read_from(ConnectionId id) {
  char buffer[65536];
  Connection& connection = connections_.at(id);
  // There is one recv per readiness event, of up to 64 KiB; level-triggered epoll reports any rest
  // on the next turn.
  const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
  if (n > 0) {
    handler_.received(id, std::string_view(buffer, static_cast<size_t>(n)));
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // recv() returning 0 (the peer closed) or a real error ends the connection.
  drop(id, !connection.closing);
}

void ConnectionLoop::send(ConnectionId id, std::string_view bytes) {
  auto found = connections_.find(id);
  if (found == connections_.end() || bytes.empty()) return;
  Connection& connection = found->second;
  // Bytes are sent directly only when nothing is queued; otherwise they must go after the queue to
  // keep their order.
  if (connection.output.empty()) {
    const ssize_t n = ::send(connection.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      drop(id, !connection.closing);
      return;
    }
    // Whatever the socket did not take is queued, and write_to finishes it once EPOLLOUT fires.
    if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (bytes.empty()) return;
  connection.output.append(bytes);
  output_waiting_ += bytes.size();
  update_interest(id);
  // This may drop this very connection if it now has the most output waiting.
  keep_output_budget();
}

void ConnectionLoop::write_to(ConnectionId id) {
  Connection& connection = connections_.at(id);
  while (!connection.output.empty()) {
    const ssize_t n =
        ::send(connection.fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL);
    // When the socket is full, the rest stays queued and EPOLLOUT stays wanted.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      drop(id, !connection.closing);
      return;
    }
    // Each sent prefix is erased from the queue and taken off the total.
    connection.output.erase(0, static_cast<size_t>(n));
    output_waiting_ -= static_cast<size_t>(n);
  }
  if (connection.output.empty()) {
    // Releases the memory of a large queue once it is drained.
    connection.output.shrink_to_fit();
    // A connection closing after a send ends here once the last byte is out, without a closed()
    // call.
    if (connection.closing) {
      drop(id, false);
      return;
    }
  }
  update_interest(id);
}

void ConnectionLoop::keep_output_budget() {
  // Drops the connection with the most output waiting until the total fits: with a 16 MiB budget
  // and queues of 10 MiB and 7 MiB, the 10 MiB one goes and 7 MiB remain.
  while (output_waiting_ > output_budget_) {
    auto largest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (largest == connections_.end() || it->second.output.size() > largest->second.output.size())
        largest = it;
    }
    if (largest == connections_.end()) return;
    drop(largest->first, !largest->second.closing);
  }
}

void ConnectionLoop::close(ConnectionId id) {
  // No closed() call follows, since the caller asked for the close.
  if (is_open(id)) drop(id, false);
}

void ConnectionLoop::reset_on_close(ConnectionId id, bool reset) {
  auto found = connections_.find(id);
  if (found != connections_.end()) found->second.reset = reset;
}

void ConnectionLoop::close_after_send(ConnectionId id) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  // With nothing left to send, the connection is closed at once.
  if (found->second.output.empty()) {
    drop(id, false);
    return;
  }
  found->second.closing = true;
  // Reading stops, so no more input is taken while the queue drains; set_reading cannot turn it
  // back on.
  found->second.reading = false;
  update_interest(id);
}

void ConnectionLoop::set_reading(ConnectionId id, bool reading) {
  auto found = connections_.find(id);
  if (found == connections_.end() || found->second.closing) return;
  found->second.reading = reading;
  update_interest(id);
}

void ConnectionLoop::set_deadline(ConnectionId id, std::optional<SteadyTime> deadline) {
  auto found = connections_.find(id);
  if (found != connections_.end()) found->second.deadline = deadline;
}

size_t ConnectionLoop::connection_count(int tag) const {
  size_t count = 0;
  for (const Listener& listener : listeners_) {
    if (listener.tag == tag) count += listener.open;
  }
  return count;
}

void ConnectionLoop::update_interest(ConnectionId id) {
  Connection& connection = connections_.at(id);
  epoll_event event{};
  // EPOLLOUT is asked for only while output waits; otherwise an always-writable socket would wake
  // the loop on every turn.
  event.events = (connection.reading ? EPOLLIN : 0u) | (connection.output.empty() ? 0u : EPOLLOUT);
  event.data.u64 = id;
  epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, connection.fd, &event);
}

void ConnectionLoop::drop(ConnectionId id, bool tell) {
  auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  // Removed from epoll before the close, since the descriptor number may be reused by a later
  // accept.
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, connection.fd, nullptr);
  if (connection.reset) {
    // Linger on with zero time makes close() send a reset and discard unsent data.
    const linger now{1, 0};
    setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }
  ::close(connection.fd);
  // Unsent output leaves the total, and the listener gets room for another connection.
  output_waiting_ -= connection.output.size();
  --listeners_[connection.listener].open;
  connections_.erase(found);
  // closed() is called last, so is_open() is already false if the handler asks.
  if (tell) handler_.closed(id);
}

void ConnectionLoop::check_deadlines() {
  const SteadyTime now = std::chrono::steady_clock::now();
  // The next check is scheduled from now, so a slow turn pushes it back rather than bunching
  // checks together.
  next_deadline_check_ = now + kDeadlineCheck;
  std::vector<ConnectionId> due;
  for (auto& [id, connection] : connections_) {
    // Each deadline fires once, because it is cleared before the handler runs.
    if (connection.deadline && *connection.deadline <= now) {
      connection.deadline.reset();
      due.push_back(id);
    }
  }
  for (ConnectionId id : due) {
    // Due ids are collected first and the handler is called afterwards, since a handler may close
    // other connections; a connection closed in the meantime is skipped.
    if (is_open(id)) handler_.deadline_passed(id);
  }
  // Listeners set aside when descriptors ran out listen again.
  for (size_t i = 0; i < listeners_.size(); ++i) {
    if (listeners_[i].fd < 0) continue;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenerMark | i;
    // Re-adding every open listener is how listeners removed when descriptors ran out come back.
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listeners_[i].fd, &event);  // EEXIST when it is there
  }
}

}  // namespace qv::net
