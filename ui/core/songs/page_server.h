// The local page server on 127.0.0.1:3050, served from the main loop. The embedded
// browser asks it for song pages over HTTP; the agent sends it its "INFO 1.0" and "SONG 1.0"
// messages on the same port.
//
// Each connection's bytes are gathered until a whole request (up to its empty line) or a whole
// message (up to its code 3, code 7) is there, read in pieces of 5000 bytes. One that takes more
// than 2000 ms from its first byte, or grows beyond 1,000,000 bytes, is dropped and its
// connection closed; so a slow or endless peer costs the main loop nothing but its reads. A
// request that gets no reply has its connection closed as well; a reply leaves it open.
//
// Each cycle takes the events that are ready, one after another, until none is left or the
// cycle's share of time is spent: a crowd of connections costs the loop no more than that
// share, and the agent's messages behind it still arrive within their 2000 ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/tcp_server.h"

namespace qv::ui {

inline constexpr uint16_t kPageServerPort = 3050;

class PageServer {
 public:
  using Clock = std::chrono::steady_clock;
  // A whole agent message, its end included, decoded from UTF-8. Nothing is answered.
  using MessageHandler = std::function<void(std::u16string_view message)>;
  // A whole HTTP request, decoded from UTF-8: the reply's bytes, or nothing.
  using RequestHandler = std::function<std::optional<std::string>(std::u16string_view request)>;

  static constexpr size_t kReadPiece = 5000;
  static constexpr size_t kLargestRequest = 1'000'000;
  static constexpr Clock::duration kRequestTime = std::chrono::milliseconds(2000);
  // What one main-loop cycle (20 ms) gives the page server at most.
  static constexpr Clock::duration kCycleShare = std::chrono::milliseconds(5);

  // Listens on 127.0.0.1 only (port 0 picks a free one, for tests).
  bool listen(uint16_t port = kPageServerPort);
  bool listening() const { return listening_; }
  uint16_t port() const { return server_.port(); }

  void set_message_handler(MessageHandler handler) { on_message_ = std::move(handler); }
  void set_request_handler(RequestHandler handler) { on_request_ = std::move(handler); }

  // Drops what has waited too long, then takes one event without waiting: the bytes of a data
  // event are read until a read brings fewer than 5000, and every whole request and message
  // they complete is handled. False when no event was ready.
  bool serve_one();

  // Takes the ready events one by one until none is left or share has passed (at least one is
  // looked for).
  void serve_ready(Clock::duration share = kCycleShare);

  size_t client_count() const { return server_.client_count(); }

 private:
  struct Pending {
    std::string bytes;
    Clock::time_point since;  // of the first byte of what is held
  };

  // Takes one ready event (see serve_one); false when there was none.
  bool take_event();
  void drop_overdue(Clock::time_point now);
  void drop(net::ClientId client);
  // Handles the whole requests and messages held for client (closing it after a request that
  // gets no reply).
  void handle_held(net::ClientId client, Pending& pending);

  net::TcpServer server_;
  bool listening_ = false;
  std::map<net::ClientId, Pending> pending_;
  MessageHandler on_message_;
  RequestHandler on_request_;
};

}  // namespace qv::ui
