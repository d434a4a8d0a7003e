/*
 * Runs a loopback HTTP proxy: one accepting thread hands each connection to a thread of its own.
 * That thread reads the request head and rewrites it with forward_of, then connects through
 * destination_of. It reads the answer's head, checks it with answer_allowed, rewrites https
 * redirects and then relays bytes both ways. The threads share stopping_, refused_, the kept
 * destinations and the TLS origins, each guarded by an atomic or its own mutex. stop() sets
 * stopping_ and makes wake_fd_ readable, which ends the loops' polls, then joins the acceptor and
 * every connection thread.
 */
#include "outside/converter/probe_proxy.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "outside/converter/proxy_heads.h"
#include "platform/text/ascii.h"

namespace qv::converter {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLargestHead = ProbeProxy::kLargestHead;
constexpr size_t kPiece = 64 * 1024;
// What the system keeps for each side of a relayed connection: ffprobe reads the head of a media
// file and goes, so the host's answer is taken only as fast as ffprobe reads it (the rest of the
// file never costs a copy here).
constexpr int kHeldPerSide = 128 * 1024;
// How often the loops look at their deadlines.
constexpr int kTickMs = 100;
// Connections served at once; one more is closed unanswered (ffprobe makes one or two).
constexpr size_t kMostConnections = ProbeProxy::kMostConnections;

// Both refusals carry no body and close the connection, so ffprobe gets a complete, empty answer
// and makes no further request on that connection.
constexpr std::string_view kForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kBadGateway =
    "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace

// A non-blocking eventfd: stop() writes to it once and nothing here reads it back, so it stays
// readable for every later poll.
ProbeProxy::ProbeProxy(int io_timeout_ms)
    : io_timeout_ms_(io_timeout_ms), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ProbeProxy::~ProbeProxy() {
  stop();
  if (wake_fd_ >= 0) close(wake_fd_);
}

// Bytes already decrypted inside TLS are invisible to poll, so they count as readable at once.
// Readiness of wake_fd_ alone, or stopping_, gives false even if fd also became ready.
bool ProbeProxy::wait_readable(int fd, int timeout_ms, const Upstream* upstream) {
  if (upstream && upstream->has_pending()) return true;
  pollfd wait[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int ready = ::poll(wait, 2, timeout_ms);
  return ready > 0 && !stopping_ && wait[0].revents != 0;
}

bool ProbeProxy::start() {
  if (!listener_.listen_loopback()) return false;
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

std::string ProbeProxy::address() const {
  return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/";
}

void ProbeProxy::stop() {
  // Set before the wake-up, so a thread that wakes sees it.
  stopping_ = true;
  const uint64_t one = 1;
  if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0) {
    // Already woken: nothing else to do.
  }
  // The acceptor is joined before the listener closes, so accept_loop never touches a closed
  // descriptor.
  if (acceptor_.joinable()) acceptor_.join();
  listener_.close();
  std::lock_guard lock(connections_mutex_);
  for (Connection& connection : connections_) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  connections_.clear();
}

// Each turn waits at most kTickMs, so stopping_ is checked at least that often. A turn with no
// connection still prunes finished threads.
void ProbeProxy::accept_loop() {
  while (!stopping_) {
    net::Accepted accepted;
    if (wait_readable(listener_.fd(), kTickMs)) accepted = listener_.accept(0);
    if (accepted.refused) {
      // Another account of the machine found the port: it gets nothing (the probe goes on).
      std::fprintf(stderr, "converter: closed a connection of %s to its proxy\n",
                   net::describe(accepted.owner).c_str());
    }
    net::Stream client = std::move(accepted.stream);
    std::lock_guard lock(connections_mutex_);
    // Finished connections are joined and dropped here, under the lock that stop() also takes.
    connections_.remove_if([](Connection& c) {
      if (!c.done) return false;
      c.thread.join();
      return true;
    });
    // At the limit the new client is dropped unanswered.
    if (!client.is_open() || connections_.size() >= kMostConnections) continue;
    Connection& connection = connections_.emplace_back();
    // std::list keeps an element's address fixed while others are added or erased, so the thread
    // may keep a reference to its own entry. The entry is erased only after done is set and the
    // thread is joined.
    connection.thread = std::thread([this, &connection, c = std::move(client)]() mutable {
      serve(std::move(c));
      connection.done = true;
    });
  }
}

// Each step writes its refusal or failure to the client and returns; leaving ends both streams.
void ProbeProxy::serve(net::Stream client) {
  client.send_at_once();
  client.hold_little(kHeldPerSide);
  std::string bytes;
  size_t head_end = std::string::npos;
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(io_timeout_ms_);
  char piece[8192];
  // The head is looked for after each read, so one that ends inside the last piece is still taken
  // even when the bytes pass kLargestHead by up to one piece. The whole head must arrive within
  // io_timeout_ms.
  while ((head_end = bytes.find("\r\n\r\n")) == std::string::npos) {
    if (stopping_ || bytes.size() > kLargestHead || Clock::now() > give_up) return;
    if (!wait_readable(client.fd(), kTickMs)) continue;
    const long got = client.read_some(piece, sizeof piece, 0);
    if (got == 0) return;
    if (got > 0) bytes.append(piece, static_cast<size_t>(got));
  }
  // The empty line is left out of the parsed head; the bytes after it (head_end + 4 on) are body
  // already read and go after the rewritten head.
  const std::optional<Forward> forward = forward_of(std::string_view(bytes).substr(0, head_end));
  if (!forward) {
    refused_ = true;
    client.write_all(kForbidden, io_timeout_ms_);
    return;
  }
  net::Reach reach = net::Reach::failed;
  net::Stream connection =
      net::connect_outside(destination_of(forward->host, forward->port), io_timeout_ms_, reach);
  // A destination that proves local is refused like a forbidden target and marks refused_. Any
  // other connect failure leaves upstream closed and gets 502, which does not mark refused_.
  if (reach == net::Reach::local) {
    refused_ = true;
    client.write_all(kForbidden, io_timeout_ms_);
    return;
  }
  connection.send_at_once();
  connection.hold_little(kHeldPerSide);
  // TLS is used only when this origin was added earlier, by add_tls_origin or by a rewritten
  // redirect.
  Upstream upstream(std::move(connection), is_tls_origin({forward->host, forward->port}),
                    forward->host, io_timeout_ms_);
  if (!upstream.is_open()) {
    client.write_all(kBadGateway, io_timeout_ms_);
    return;
  }
  if (!upstream.write_all(forward->head + bytes.substr(head_end + 4), io_timeout_ms_)) return;
  // The answer's head first: a redirect is followed only to where a request may go.
  std::string answer;
  size_t answer_head_end = std::string::npos;
  const Clock::time_point answer_by = Clock::now() + std::chrono::milliseconds(io_timeout_ms_);
  // The answer's head gets its own io_timeout_ms deadline and the same size limit as the
  // request's.
  while ((answer_head_end = answer.find("\r\n\r\n")) == std::string::npos) {
    if (stopping_ || answer.size() > kLargestHead || Clock::now() > answer_by) return;
    if (!wait_readable(upstream.fd(), kTickMs, &upstream)) continue;
    const long got = upstream.read_some(piece, sizeof piece, 0);
    if (got == 0) return;
    if (got > 0) answer.append(piece, static_cast<size_t>(got));
  }
  const std::string_view answer_head = std::string_view(answer).substr(0, answer_head_end);
  if (!answer_allowed(answer_head)) {
    refused_ = true;
    client.write_all(kForbidden, io_timeout_ms_);
    return;
  }
  std::vector<Origin> redirected;
  // The rewritten head has no final empty line; answer.substr(answer_head_end) puts back the
  // "\r\n\r\n" together with any body bytes already read.
  const std::string head = with_plain_locations(answer_head, redirected);
  // Later plain-http requests ffprobe makes for these origins then go over TLS.
  for (const Origin& origin : redirected) add_tls_origin(origin);
  if (!client.write_all(head + answer.substr(answer_head_end), io_timeout_ms_)) return;
  relay(client, upstream);
}

// The host is lower-cased, so a later request naming it in any letter case finds this entry.
void ProbeProxy::remember(const std::string& host, uint16_t port, net::Destination destination) {
  std::lock_guard lock(destinations_mutex_);
  destinations_[{text::to_lower_ascii(host), port}] = std::move(destination);
}

// The look-up of the name runs outside the lock, so slow resolving does not hold up other
// connections.
net::Destination ProbeProxy::destination_of(const std::string& host, uint16_t port) {
  const std::pair<std::string, uint16_t> key{text::to_lower_ascii(host), port};
  {
    std::lock_guard lock(destinations_mutex_);
    if (const auto found = destinations_.find(key); found != destinations_.end()) {
      return found->second;
    }
  }
  net::Destination destination = net::find_outside(host, port);
  std::lock_guard lock(destinations_mutex_);
  // emplace does not overwrite: if another thread stored this key meanwhile, its value is kept and
  // returned, so both threads use one destination.
  return destinations_.emplace(key, std::move(destination)).first->second;
}

// Duplicates are skipped, so repeated redirects to one origin keep the list short; a linear search
// suits its few entries.
void ProbeProxy::add_tls_origin(const Origin& origin) {
  std::lock_guard lock(origins_mutex_);
  if (std::find(tls_origins_.begin(), tls_origins_.end(), origin) == tls_origins_.end()) {
    tls_origins_.push_back(origin);
  }
}

bool ProbeProxy::is_tls_origin(const Origin& origin) {
  std::lock_guard lock(origins_mutex_);
  return std::find(tls_origins_.begin(), tls_origins_.end(), origin) != tls_origins_.end();
}

// Runs until either side fails, the host ends its answer, nothing moves for io_timeout_ms, or the
// proxy stops.
void ProbeProxy::relay(net::Stream& client, Upstream& upstream) {
  std::string piece(kPiece, '\0');
  bool client_open = true;
  Clock::time_point last_move = Clock::now();
  while (!stopping_) {
    // Once the client has stopped sending, its slot gets fd -1, which poll ignores, so only the
    // host's side is watched.
    pollfd wait[3] = {{client_open ? client.fd() : -1, POLLIN, 0},
                      {upstream.fd(), POLLIN, 0},
                      {wake_fd_, POLLIN, 0}};
    // Bytes a TLS layer holds already are not seen by poll.
    const int ready = ::poll(wait, 3, upstream.has_pending() ? 0 : kTickMs);
    // Buffered TLS bytes are marked readable by hand, and the poll above did not wait for them.
    if (upstream.has_pending()) wait[1].revents |= POLLIN;
    if ((ready < 0 && errno != EINTR) || stopping_) return;
    // An interrupted poll is treated like an idle tick, so only the idle deadline can end the loop
    // then.
    if (ready < 0 || (wait[0].revents | wait[1].revents) == 0) {
      if (Clock::now() - last_move > std::chrono::milliseconds(io_timeout_ms_)) return;
      continue;
    }
    last_move = Clock::now();
    if (wait[0].revents) {
      const long got = client.read_some(piece.data(), piece.size(), 0);
      if (got > 0) {
        if (!upstream.write_all(std::string_view(piece.data(), static_cast<size_t>(got)),
                                io_timeout_ms_)) {
          return;
        }
      } else {
        // The asker is done sending (or has gone): the answer may still come.
        client_open = false;
        // The host is told no more request bytes come (for TLS nothing is done), and the loop goes
        // on carrying its answer.
        upstream.shutdown_write();
      }
    }
    if (wait[1].revents) {
      const long got = upstream.read_some(piece.data(), piece.size(), 0);
      // End or failure on the host's side ends the relay; the client's side closes when serve
      // returns.
      if (got <= 0) return;
      if (!client.write_all(std::string_view(piece.data(), static_cast<size_t>(got)),
                            io_timeout_ms_)) {
        return;
      }
    }
  }
}

}  // namespace qv::converter
