/*
 * Runs the page server's work from the main loop. Each ready socket event records a new
 * connection, forgets a closed one, reports a refused one, or reads bytes into that connection's
 * Pending buffer. handle_held then cuts the buffer into whole agent messages (a known prefix
 * through the end marker) or whole HTTP requests (through the empty line) and passes each one to
 * its handler. drop_overdue and keep_held_budget close connections that stall, sit idle or hold
 * too much. Every socket this file closes is closed through drop, which also forgets the
 * connection's buffer.
 */
#include "ui/core/songs/page_server.h"

#include <array>

#include "platform/text/encoding.h"

namespace qv::ui {
namespace {

// A buffer is told apart as an agent message only by starting with one of these prefixes.
constexpr std::string_view kMessageKinds[] = {"SONG 1.0\x03", "INFO 1.0\x03"};
constexpr std::string_view kMessageEnd = "\x03\x07";

enum class Held { unknown, message, request };

// A buffer that is still a prefix of a message kind, including an empty one, cannot be judged yet.
// For example, "I" is unknown, but "GET" is a request at once.
Held kind_of(std::string_view bytes) {
  for (std::string_view kind : kMessageKinds) {
    if (bytes.starts_with(kind)) return Held::message;
    if (kind.starts_with(bytes)) return Held::unknown;  // too few bytes to tell
  }
  return Held::request;
}

// The length of the whole request at the start of bytes (up to and with its empty line), or 0.
size_t request_length(std::string_view bytes) {
  // The first blank line ends the request, whichever newline style it uses. For "A\n\nB", lf is 1
  // and the length is 3; for "GET /\r\n\r\n", crlf is 5 and the length is 9.
  const size_t crlf = bytes.find("\r\n\r\n");
  const size_t lf = bytes.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return 0;
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) {
    return crlf + 4;
  }
  return lf + 2;
}

}  // namespace

// error_ is cleared on success so that error() describes only the latest attempt, and the
// connection cap is set only on a socket that listens.
bool PageServer::listen(uint16_t port) {
  listening_ = server_.listen("127.0.0.1", port);
  error_ = listening_ ? "" : "127.0.0.1:" + std::to_string(port) + ": " + server_.error();
  if (listening_) server_.set_max_clients(kMostConnections);
  return listening_;
}

// The preferred port's error is kept so that a total failure reports both attempts, each after its
// own port.
bool PageServer::listen_on_own_port(uint16_t preferred) {
  if (listen(preferred)) return true;
  const std::string taken = error_;
  if (listen(0)) return true;
  error_ = taken + "; any other port: " + server_.error();
  return false;
}

// Counts capacity, not size, so the budget covers the room actually allocated, including room left
// over after handled bytes were erased.
size_t PageServer::held() const {
  size_t room = 0;
  for (const auto& [client, pending] : pending_) room += pending.bytes.capacity();
  return room;
}

// take_event runs before the time test, so at least one event is looked for even when share is
// zero. Events keep being taken while they come and time remains.
void PageServer::serve_ready(Clock::duration share) {
  if (!listening_) return;
  const Clock::time_point until = Clock::now() + share;
  drop_overdue(Clock::now());
  while (take_event() && Clock::now() < until) {
  }
}

bool PageServer::serve_one() {
  if (!listening_) return false;
  drop_overdue(Clock::now());
  return take_event();
}

// The operator[] lookups create a Pending entry for a client not seen yet. A connect event only
// stamps heard, so the idle time is counted from the connection itself.
bool PageServer::take_event() {
  const Clock::time_point now = Clock::now();
  const net::ServerEvent event = server_.next_event(0);
  switch (event.kind) {
    case net::ServerEventKind::none:
      return false;
    case net::ServerEventKind::disconnect:
      pending_.erase(event.client);
      return true;
    case net::ServerEventKind::refused:
      if (on_refused_) on_refused_(event);
      return true;
    case net::ServerEventKind::connect:
      pending_[event.client].heard = now;
      return true;
    case net::ServerEventKind::data:
      break;
  }

  Pending& pending = pending_[event.client];
  // since marks the first byte of an unfinished request or message, so it is set only when nothing
  // is held yet.
  if (pending.bytes.empty()) pending.since = now;
  pending.heard = now;
  std::array<char, kReadPiece> piece;
  for (;;) {
    const size_t got = server_.receive(event.client, piece.data(), piece.size());
    pending.bytes.append(piece.data(), got);
    // The time limit is checked here only while reads keep filling whole pieces, which stops an
    // endless stream inside one event. A peer that stalls is caught later by drop_overdue.
    if (pending.bytes.size() > kLargestRequest || (got == kReadPiece &&
                                                   Clock::now() - pending.since > kRequestTime)) {
      drop(event.client);
      return true;
    }
    // A short read means the socket is drained for now.
    if (got < kReadPiece) break;
  }
  handle_held(event.client, pending);
  keep_held_budget();
  return true;
}

void PageServer::handle_held(net::ClientId client, Pending& pending) {
  // Loops because one buffer can hold several whole requests or messages that were sent back to
  // back.
  for (;;) {
    std::string_view held = pending.bytes;
    size_t length = 0;
    const Held kind = kind_of(held);
    if (kind == Held::message) {
      const size_t end = held.find(kMessageEnd);
      if (end != std::string_view::npos) length = end + kMessageEnd.size();
    } else if (kind == Held::request) {
      length = request_length(held);
    }
    if (length == 0) {
      // Not whole yet; a connection with nothing unfinished keeps no room.
      if (pending.bytes.empty()) std::string().swap(pending.bytes);
      return;
    }

    // held views pending.bytes, so the text must be copied out before the erase shifts those
    // bytes.
    const std::u16string text = text::utf8_to_utf16(held.substr(0, length));
    pending.bytes.erase(0, length);
    // Restarts the clock for whatever follows in the buffer.
    pending.since = Clock::now();
    if (kind == Held::message) {
      if (on_message_) on_message_(text);
      continue;
    }
    const std::optional<std::string> reply = on_request_ ? on_request_(text) : std::nullopt;
    if (!reply || !server_.send(client, *reply)) {
      // The return matters: drop erases the entry that pending refers to.
      drop(client);
      return;
    }
  }
}

void PageServer::drop_overdue(Clock::time_point now) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    // next is taken before drop, because drop erases it from pending_ and would leave it dangling.
    const auto next = std::next(it);
    const Pending& pending = it->second;
    if ((!pending.bytes.empty() && now - pending.since > kRequestTime) ||
        now - pending.heard > idle_time_) {
      drop(it->first);
    }
    it = next;
  }
}

void PageServer::keep_held_budget() {
  // Drops the connection holding the most room, subtracts its room, and repeats until the sum fits
  // the budget.
  for (size_t room = held(); room > kHeldBudget;) {
    auto most = pending_.begin();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->second.bytes.capacity() > most->second.bytes.capacity()) most = it;
    }
    room -= most->second.bytes.capacity();
    drop(most->first);
  }
}

void PageServer::drop(net::ClientId client) {
  server_.close(client);
  pending_.erase(client);
}

}  // namespace qv::ui
