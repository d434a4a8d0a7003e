// Who is at the other end of a connection on this machine. Every loop-back listener answers the
// user's own processes alone, and a client on the loop-back address sends only to a listener of
// its own user: other accounts on the same machine reach 127.0.0.1 as easily as the user does.
//
// A TCP connection's other end is asked of the kernel (NETLINK_SOCK_DIAG with inet_diag, the
// peer socket looked up by its exact addresses and ports); a Unix socket's by its credentials.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qv::net {

struct PeerOwner {
  // The owner is known: the socket at the other end is a full socket of this machine. Not so
  // for a peer of another machine, one that has closed already (the kernel keeps no owner for
  // what is left of it), one still half-way through its handshake, or when the kernel could not
  // be asked.
  bool known = false;
  uid_t uid = 0;
};

// The owner of the socket at the other end of a connected TCP socket (IPv4 or IPv6).
PeerOwner tcp_peer_owner(int fd);

// The user at the other end of a connected Unix socket.
PeerOwner unix_peer_owner(int fd);

// Whether the other end of a connected TCP socket belongs to this program's user (its effective
// user id; root is no exception). A peer whose owner is not known yet is asked again every
// millisecond for up to wait_ms: the socket a client's connect reached may still be finishing
// its handshake when connect returns.
bool peer_is_own_user(int fd, int wait_ms = 0);

// "user 1000", or "an unknown user".
std::string describe(const PeerOwner& owner);

// Whether the kernel tells this program whose a loop-back connection is (tried once, on a
// connection to itself): without that a listener could serve nobody. why says what failed.
bool peer_owners_are_told(std::string& why);

namespace detail {

// The kernel's answer to a lookup of one socket (netlink messages, in the order they came):
// the owner of the socket whose addresses are the ones asked for, and known only when it is a
// full socket. Anything else (an error, a closed or half-open socket, another socket, bytes
// that do not parse) leaves it unknown.
struct AskedSocket {
  int family = 0;        // AF_INET or AF_INET6
  uint8_t source[16]{};  // its own address and port, network order (IPv4: the first 4 bytes)
  uint16_t source_port = 0;
  uint8_t destination[16]{};  // the address and port it is connected to
  uint16_t destination_port = 0;
};
PeerOwner read_diag_answer(std::span<const uint8_t> bytes, const AskedSocket& asked);

}  // namespace detail

}  // namespace qv::net
