// Byte streams for a program that forwards what another one asks for: a connected socket read
// and written with time limits, a listener on the loopback address, and the connection made on
// behalf of outside input, which never goes to this machine or its private networks unless the
// host map routes the host there.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/peer_owner.h"

namespace qv::net {

class Stream {
 public:
  Stream() = default;
  explicit Stream(int fd) : fd_(fd) {}
  ~Stream();
  Stream(Stream&& other) noexcept;
  Stream& operator=(Stream&& other) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Up to size bytes, waiting up to timeout_ms for the first of them: the count read, 0 when the
  // peer has closed, -1 when nothing came in time or the connection failed.
  long read_some(char* out, size_t size, int timeout_ms);
  // All of bytes; false when the peer has gone or took nothing for stall_ms.
  bool write_all(std::string_view bytes, int stall_ms);
  // Tells the peer nothing more will come.
  void shutdown_write();
  // Sends small writes at once instead of gathering them (for a connection that relays).
  void send_at_once();
  // Keeps at most about this many bytes waiting in the system on each side of the socket (for
  // a connection that relays: what the far end sends is taken only as the near end reads).
  void hold_little(int bytes);
  void close();

 private:
  int fd_ = -1;
};

// A connection a listener took: open when it may be served, or closed at once because its other
// end is not the user's own (whose it was: owner).
struct Accepted {
  Stream stream;
  bool refused = false;
  PeerOwner owner;
};

// Answers the user's own processes alone (see peer_owner.h).
class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Listens on 127.0.0.1 (port 0 picks a free one); false also when the kernel does not tell
  // whose a connection is (peer_owners_are_told).
  bool listen_loopback(uint16_t port = 0);
  uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  // The next connection, waiting up to timeout_ms; a closed stream when none came. One of another
  // user is closed before a byte of it is read, and said so.
  Accepted accept(int timeout_ms);
  void close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

enum class Reach {
  connected,
  local,   // the target is local or private (by its name, its number or what it resolves to)
  failed,  // no address, or none of them answered in time
};

// Where a connection for outside input to host:port (a name, or a number with or without
// brackets) may go. A host that is local by its name or number ("localhost", "127.0.0.1", ...) may
// go nowhere (reach local). A host the host map routes goes where the map says, whatever address
// that is: the user chose it. Any other goes nowhere when any address the resolver gives for it is
// local; otherwise to those addresses. Asked once, it is the same addresses every time it is used
// (a name cannot be rebound between the check and a connection).
struct Destination {
  Reach reach = Reach::failed;  // local, or failed when there is no address; else connected
  std::vector<sockaddr_storage> addresses;
  std::vector<socklen_t> sizes;
};
Destination find_outside(std::string_view host, uint16_t port);

// Connects to the destination's addresses, each tried in turn for up to timeout_ms; reach says
// what came of it.
Stream connect_outside(const Destination& destination, int timeout_ms, Reach& reach);
// The two at once.
Stream connect_outside(std::string_view host, uint16_t port, int timeout_ms, Reach& reach);

}  // namespace qv::net
