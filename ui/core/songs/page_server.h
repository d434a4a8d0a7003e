// The local page server on 127.0.0.1, served from the main loop. The embedded browser asks it
// for song pages over HTTP; the agent sends it its "INFO 1.0" and "SONG 1.0" messages on the same
// port. It takes port 3050 when that is free and any free port otherwise: every user of the
// machine runs a program of their own, and each program's server answers its own user's
// processes alone (another user's connection is closed before a byte of it is read).
//
// Its bounds: at most 64 connections at once (one more is closed at once), 1,000,000 bytes for
// one request or message and 4 MB held for all connections together (past that the connection
// holding most is closed), 2000 ms for a request or message to come whole, and 120 s for a
// connection on which nothing arrives.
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
#include "ui/core/songs/local_addresses.h"

namespace qv::ui {

class PageServer {
 public:
  using Clock = std::chrono::steady_clock;
  // A whole agent message, its end included, decoded from UTF-8. Nothing is answered.
  using MessageHandler = std::function<void(std::u16string_view message)>;
  // A whole HTTP request, decoded from UTF-8: the reply's bytes, or nothing.
  using RequestHandler = std::function<std::optional<std::string>(std::u16string_view request)>;

  // Why a connection was closed as soon as it came: whose it was, or that there were too many.
  using RefusalHandler = std::function<void(const net::ServerEvent& refused)>;

  static constexpr size_t kReadPiece = 5000;
  static constexpr size_t kLargestRequest = 1'000'000;
  static constexpr size_t kMostConnections = 64;
  static constexpr size_t kHeldBudget = 4u << 20;
  static constexpr Clock::duration kRequestTime = std::chrono::milliseconds(2000);
  // An agent connects at its start and sends its first answer up to about 20 s later.
  static constexpr Clock::duration kIdleTime = std::chrono::seconds(120);
  // What one main-loop cycle (20 ms) gives the page server at most.
  static constexpr Clock::duration kCycleShare = std::chrono::milliseconds(5);

  // idle_time: how long a connection on which nothing arrives is kept.
  explicit PageServer(Clock::duration idle_time = kIdleTime) : idle_time_(idle_time) {}

  // Listens on 127.0.0.1 only, on port (0 picks a free one).
  bool listen(uint16_t port);
  // Listens on 127.0.0.1:preferred, else on a free port of 127.0.0.1.
  bool listen_on_own_port(uint16_t preferred = kPageServerPort);
  bool listening() const { return listening_; }
  uint16_t port() const { return server_.port(); }
  // Why it does not listen.
  const std::string& error() const { return error_; }

  void set_message_handler(MessageHandler handler) { on_message_ = std::move(handler); }
  void set_request_handler(RequestHandler handler) { on_request_ = std::move(handler); }
  void set_refusal_handler(RefusalHandler handler) { on_refused_ = std::move(handler); }

  // Drops what has waited too long, then takes one event without waiting: the bytes of a data
  // event are read until a read brings fewer than 5000, and every whole request and message
  // they complete is handled. False when no event was ready.
  bool serve_one();

  // Takes the ready events one by one until none is left or share has passed (at least one is
  // looked for).
  void serve_ready(Clock::duration share = kCycleShare);

  size_t client_count() const { return server_.client_count(); }
  // The room the connections' unfinished requests and messages take together.
  size_t held() const;

 private:
  struct Pending {
    std::string bytes;
    Clock::time_point since;  // of the first byte of what is held
    Clock::time_point heard;  // when the last bytes came (or the connection did)
  };

  // Takes one ready event (see serve_one); false when there was none.
  bool take_event();
  void drop_overdue(Clock::time_point now);
  // Past the budget, closes the connections holding most until it is kept.
  void keep_held_budget();
  void drop(net::ClientId client);
  // Handles the whole requests and messages held for client (closing it after a request that
  // gets no reply).
  void handle_held(net::ClientId client, Pending& pending);

  const Clock::duration idle_time_;
  net::TcpServer server_;
  bool listening_ = false;
  std::string error_;
  std::map<net::ClientId, Pending> pending_;
  MessageHandler on_message_;
  RequestHandler on_request_;
  RefusalHandler on_refused_;
};

}  // namespace qv::ui
