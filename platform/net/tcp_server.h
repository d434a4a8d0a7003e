// A TCP server over IPv4 for many clients on one thread: non-blocking sockets and poll(), one
// event per call, clients served in turn so a busy one cannot starve the others. It serves the
// user's own processes alone: a connection whose other end belongs to another user (or to no
// user it can tell) is closed as soon as it is accepted, before a byte of it is read, and so is
// one past the most clients it takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/net/peer_owner.h"

namespace qv::net {

// Numbers the server's clients from 1; a number is never used twice.
using ClientId = uint64_t;

enum class ServerEventKind {
  none,        // nothing happened within the time-out
  connect,     // a new client was accepted
  data,        // the client has bytes to receive
  disconnect,  // the client closed or failed; the server has closed and forgotten it
  refused,     // a connection was accepted and closed at once (see ServerEvent); no client
};

struct ServerEvent {
  ServerEventKind kind = ServerEventKind::none;
  ClientId client = 0;
  // refused: whose connection it was, and whether it came past the most clients (it was
  // another user's otherwise).
  PeerOwner owner;
  bool too_many = false;
};

class TcpServer {
 public:
  TcpServer() = default;
  ~TcpServer();
  TcpServer(TcpServer&& other) noexcept;
  TcpServer& operator=(TcpServer&& other) noexcept;
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Listens on a numeric IPv4 address ("" or "0.0.0.0" for all interfaces) and port (0 picks
  // a free one; port() tells which). Fails too when the kernel does not tell whose a connection
  // is (peer_owners_are_told): such a server could serve nobody.
  bool listen(std::string_view address, uint16_t port);
  uint16_t port() const { return port_; }

  // At most this many clients at once (0: no limit, the default); one more is accepted and
  // closed at once.
  void set_max_clients(size_t most) { max_clients_ = most; }

  // Waits up to timeout_ms (0 = just look, negative = no limit) and reports exactly one event.
  // A client with unread bytes is reported again at its next turn.
  ServerEvent next_event(int timeout_ms);

  // Reads what the client has, up to size bytes, without waiting; 0 when nothing is there now.
  size_t receive(ClientId client, void* buffer, size_t size);

  // Sends all of bytes to the client. False when it is unknown or the connection failed, or
  // the client took nothing for a long while (kSendStallMs).
  bool send(ClientId client, std::string_view bytes);

  // Closes one client; no disconnect event follows for it.
  void close(ClientId client);

  // Closes all clients and the listener.
  void close();

  size_t client_count() const { return clients_.size(); }

  // Why the last listen or send failed.
  const std::string& error() const { return error_; }

  static constexpr int kSendStallMs = 30000;

 private:
  ServerEvent check_listener();
  ServerEvent check_client(ClientId client, int fd, short revents);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::map<ClientId, int> clients_;  // id -> socket, in id order
  ClientId next_id_ = 1;
  ClientId last_served_ = 0;  // 0 stands for the listener
  size_t max_clients_ = 0;
  std::string error_;
};

}  // namespace qv::net
