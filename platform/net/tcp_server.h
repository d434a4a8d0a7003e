// A TCP server over IPv4 for many clients on one thread: non-blocking sockets and poll(), one
// event per call, clients served in turn so a busy one cannot starve the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qv::net {

// Numbers the server's clients from 1; a number is never used twice.
using ClientId = uint64_t;

enum class ServerEventKind {
  none,        // nothing happened within the time-out
  connect,     // a new client was accepted
  data,        // the client has bytes to receive
  disconnect,  // the client closed or failed; the server has closed and forgotten it
};

struct ServerEvent {
  ServerEventKind kind = ServerEventKind::none;
  ClientId client = 0;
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
  // a free one; port() tells which).
  bool listen(std::string_view address, uint16_t port);
  uint16_t port() const { return port_; }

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
  std::string error_;
};

}  // namespace qv::net
