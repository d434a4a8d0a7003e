// A TCP client over IPv4 (the agent's link to its server): blocking connect and send, and a poll
// that tells what the peer did. Incoming data is read and dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::net {

enum class ClientEvent {
  none,    // nothing within the time-out
  data,    // data arrived; it has been read and discarded
  closed,  // the peer closed the connection
  error,   // the connection failed (or there is none)
};

class TcpClient {
 public:
  TcpClient() = default;
  ~TcpClient();
  TcpClient(TcpClient&& other) noexcept;
  TcpClient& operator=(TcpClient&& other) noexcept;
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  // Connects to host:port as the host map routes it; a name is looked up as IPv4. Blocks up to
  // the system's connect time-out. Closes any earlier connection first.
  bool connect(std::string_view host, uint16_t port);

  // Sends all of bytes; a peer that has gone yields false, never SIGPIPE.
  bool send(std::string_view bytes);

  // Waits up to timeout_ms (0 = just look, negative = no limit) for something to happen.
  ClientEvent poll(int timeout_ms);

  void close();
  bool is_open() const { return fd_ >= 0; }

  // Whether the socket it is connected to belongs to this program's user (see peer_owner.h),
  // waiting up to wait_ms for a peer still finishing its handshake.
  bool peer_is_own_user(int wait_ms) const;

  // Why the last connect or send failed.
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace qv::net
