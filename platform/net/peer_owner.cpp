/*
 * Finds which user owns the socket at the other end of a local TCP or Unix connection. For TCP,
 * asked_socket_of turns fd's two ends into a lookup made from the peer's side: the peer's address
 * becomes the source and fd's own address the destination. ask_kernel sends one NETLINK_SOCK_DIAG
 * request on a fresh netlink socket and returns the raw reply, and read_diag_answer accepts only a
 * message that echoes those exact addresses and describes a full socket. peer_is_own_user repeats
 * the lookup until an owner is known or time runs out, and peer_owners_are_told checks once per
 * process, on a loop-back connection to itself, that the lookup works. Unix sockets use
 * SO_PEERCRED instead.
 */
#include "platform/net/peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace qv::net {
namespace {

// TCP states as the kernel numbers them (include/net/tcp_states.h).
constexpr uint8_t kSynReceived = 3;
constexpr uint8_t kTimeWait = 6;
constexpr uint8_t kNewSynReceived = 12;
// The timer the kernel reports for what is left of a closed socket.
constexpr uint8_t kTimeWaitTimer = 3;

// How long ask_kernel waits for the kernel's reply; past it, the answer is empty and the owner
// unknown.
constexpr int kAnswerWaitMs = 200;

// The netlink header directly followed by the inet_diag request, so one sendto carries both and
// nlmsg_len can be the size of the whole struct.
struct Request {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// Compares only the first 12 bytes of a with kPrefix; the last 4 bytes are then the ones put_end
// copies from offset 12 when the lookup is made as AF_INET.
bool is_mapped_v4(const in6_addr& a) {
  static constexpr uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(a.s6_addr, kPrefix, sizeof kPrefix) == 0;
}

// One end of the connection as the lookup writes it; false for anything but IP.
bool put_end(const sockaddr_storage& end, int family, uint8_t* address, uint16_t& port) {
  if (end.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(end);
    std::memcpy(address, &v4.sin_addr, 4);
    port = v4.sin_port;
    // An AF_INET end is accepted only for an AF_INET lookup, so 4 bytes never stand in for a
    // 16-byte address.
    return family == AF_INET;
  }
  if (end.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(end);
    port = v6.sin6_port;
    // A mapped address in an AF_INET lookup keeps only its trailing 4 bytes; ports stay in network
    // order, as the kernel reports them.
    if (family == AF_INET) {
      std::memcpy(address, v6.sin6_addr.s6_addr + 12, 4);
    } else {
      std::memcpy(address, v6.sin6_addr.s6_addr, 16);
    }
    return true;
  }
  return false;
}

// The socket at the other end of fd, as the kernel knows it: its own end is fd's peer.
bool asked_socket_of(int fd, detail::AskedSocket& asked) {
  sockaddr_storage local{};
  sockaddr_storage peer{};
  socklen_t local_size = sizeof local;
  socklen_t peer_size = sizeof peer;
  // An unconnected fd fails at getpeername; a Unix socket passes this check but fails in put_end,
  // which takes only IP families.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0 ||
      local.ss_family != peer.ss_family) {
    return false;
  }
  asked.family = local.ss_family;
  // Only when both ends are mapped is the lookup made as AF_INET, with 4-byte addresses.
  if (asked.family == AF_INET6 &&
      is_mapped_v4(reinterpret_cast<const sockaddr_in6&>(local).sin6_addr) &&
      is_mapped_v4(reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr)) {
    asked.family = AF_INET;  // an IPv4 connection on a socket of both families
  }
  return put_end(peer, asked.family, asked.source, asked.source_port) &&
         put_end(local, asked.family, asked.destination, asked.destination_port);
}

// Asks the kernel for the socket; its answer's bytes, empty when it could not be asked.
std::vector<uint8_t> ask_kernel(const detail::AskedSocket& asked, uint32_t sequence) {
  // A new netlink socket per lookup, closed on every path after it opens, so each lookup reads
  // only its own reply.
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return {};
  Request request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // NLM_F_REQUEST without NLM_F_DUMP asks for the one socket named by id.
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = sequence;
  request.body.sdiag_family = static_cast<uint8_t>(asked.family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  // Every state bit is set, so closed and half-open sockets are reported too, and read_diag_answer
  // decides what they mean.
  request.body.idiag_states = ~0u;
  request.body.id.idiag_sport = asked.source_port;
  request.body.id.idiag_dport = asked.destination_port;
  const size_t size = asked.family == AF_INET ? 4 : 16;
  std::memcpy(request.body.id.idiag_src, asked.source, size);
  std::memcpy(request.body.id.idiag_dst, asked.destination, size);
  // No cookie is known, so the kernel matches by addresses and ports alone.
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  std::vector<uint8_t> answer;
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) == static_cast<ssize_t>(sizeof request)) {
    pollfd wait{fd, POLLIN, 0};
    // A short send, no reply within kAnswerWaitMs or a failed recv leaves answer empty; only one
    // reply of up to 8192 bytes is read.
    if (poll(&wait, 1, kAnswerWaitMs) > 0) {
      answer.resize(8192);
      const ssize_t got = recv(fd, answer.data(), answer.size(), MSG_DONTWAIT);
      answer.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
  }
  close(fd);
  return answer;
}

}  // namespace

namespace detail {

// Walks the messages in order. Each length is checked against the bytes left, and the step to the
// next message is rounded up by NLMSG_ALIGN but capped at what is left. Example: 58 bytes holding
// one message of length 58 give a 42-byte body, then a step of min(60, 58), which ends the loop.
PeerOwner read_diag_answer(std::span<const uint8_t> bytes, const AskedSocket& asked) {
  while (bytes.size() >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    // A length shorter than a header or past the end means the bytes do not parse, and the whole
    // answer is unknown.
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > bytes.size()) return {};
    const std::span<const uint8_t> body =
        bytes.subspan(sizeof header, header.nlmsg_len - sizeof header);
    bytes = bytes.subspan(std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), bytes.size()));
    // An error or end message stops the walk with no owner: the kernel has nothing to report.
    if (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_type == NLMSG_DONE) return {};
    // Other message types and bodies too short for an inet_diag_msg are skipped, not treated as
    // failure.
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY || body.size() < sizeof(inet_diag_msg)) {
      continue;
    }
    inet_diag_msg found;
    std::memcpy(&found, body.data(), sizeof found);
    const size_t size = asked.family == AF_INET ? 4 : 16;
    // The reply must echo the family, both ports and the address bytes asked for; for AF_INET only
    // the 4 bytes the request filled are compared.
    const bool same = found.idiag_family == asked.family &&
                      found.id.idiag_sport == asked.source_port &&
                      found.id.idiag_dport == asked.destination_port &&
                      std::memcmp(found.id.idiag_src, asked.source, size) == 0 &&
                      std::memcmp(found.id.idiag_dst, asked.destination, size) == 0;
    if (!same) continue;
    // What is left of a closed socket, and a connection still in its handshake, are reported
    // with no owner (as user 0): their owner is not known.
    const bool full = found.idiag_state != kSynReceived && found.idiag_state != kTimeWait &&
                      found.idiag_state != kNewSynReceived && found.idiag_timer != kTimeWaitTimer;
    if (!full) return {};
    return {true, static_cast<uid_t>(found.idiag_uid)};
  }
  return {};
}

}  // namespace detail

PeerOwner tcp_peer_owner(int fd) {
  // Gives concurrent lookups distinct nlmsg_seq values; read_diag_answer does not check it.
  static std::atomic<uint32_t> sequence{1};
  detail::AskedSocket asked;
  if (!asked_socket_of(fd, asked)) return {};
  const std::vector<uint8_t> answer = ask_kernel(asked, sequence++);
  return detail::read_diag_answer(answer, asked);
}

// The owner is known only when getsockopt succeeds and fills exactly a ucred; otherwise it stays
// unknown.
PeerOwner unix_peer_owner(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return {};
  }
  return {true, credentials.uid};
}

bool peer_is_own_user(int fd, int wait_ms) {
  // With wait_ms 0 or less there is exactly one attempt, since the deadline has already passed
  // after the first unknown answer.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const PeerOwner owner = tcp_peer_owner(fd);
    // A known owner ends the wait at once, whether or not it matches; only an unknown owner is
    // asked again.
    if (owner.known) return owner.uid == geteuid();
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool peer_owners_are_told(std::string& why) {
  // Runs once per process, in the initializer of a function-local static, which the language makes
  // thread-safe; later calls reuse the stored text, and empty text means it worked.
  static const std::string failure = []() -> std::string {
    // A missing sock-diag family is told apart from a lookup that works but names no owner.
    const int probe = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (probe < 0) return std::string("no NETLINK_SOCK_DIAG: ") + std::strerror(errno);
    close(probe);
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    std::string said;
    // Binding to port 0 lets the kernel pick a port, and getsockname reads it back for connect;
    // the handshake completes in the kernel's backlog without accept.
    if (listener < 0 || client < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      said = std::string("no loop-back connection to try: ") + std::strerror(errno);
    } else if (!peer_is_own_user(client, 200)) {
      said = "the kernel does not tell whose a connection is (inet_diag)";
    }
    if (client >= 0) close(client);
    if (listener >= 0) close(listener);
    return said;
  }();
  why = failure;
  return failure.empty();
}

std::string describe(const PeerOwner& owner) {
  return owner.known ? "user " + std::to_string(owner.uid) : "an unknown user";
}

}  // namespace qv::net
