// Who is at the other end of a loop-back connection: the listeners serve the user's own
// processes alone, and a client tells whose listener it reached. Another account of the machine
// is played by peer-tool under user 65534.
#include "platform/net/peer_owner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/net/stream.h"
#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"
#include "tests/support/other_user.h"

namespace qv::net {
namespace {

// The longest that each blocking step waits for an event; the tests go on as soon as the event
// comes.
constexpr int kWaitMs = 5000;

// A visitor running as test::kOtherUser connects and sends bytes. The server must report it
// exactly once, as refused with that uid, and close it without answering.
TEST(PeerOwnerTest, AServerHearsItsOwnUserAndClosesAnotherOnesBeforeReadingAByte) {
  TcpServer server;
  ASSERT_TRUE(server.listen("127.0.0.1", 0)) << server.error();
  std::vector<ServerEvent> events;
  // The callback is called while the visit runs, so the server is driven during the visit and can
  // see and refuse the visitor as it arrives.
  const test::Visit visit = test::visit_as_other_user(
      server.port(),
      "SONG 1.0\x03"
      "1\x03",
      2000, [&] {
        // A zero wait makes next_event return at once, so the callback never holds up the visit;
        // an event of kind none means nothing happened yet.
        if (const ServerEvent e = server.next_event(0); e.kind != ServerEventKind::none) {
          events.push_back(e);
        }
      });
  ASSERT_TRUE(visit.ran);
  EXPECT_TRUE(visit.connected);
  EXPECT_TRUE(visit.closed);
  // Nothing received shows that the server closed the connection without writing a byte.
  EXPECT_EQ(visit.received, "");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, ServerEventKind::refused);
  EXPECT_TRUE(events[0].owner.known);
  EXPECT_EQ(events[0].owner.uid, test::kOtherUser);
  // too_many stays false because this refusal is for the owner, not for the client limit.
  EXPECT_FALSE(events[0].too_many);
  EXPECT_EQ(server.client_count(), 0u);

  // The user's own client is served as ever.
  TcpClient own;
  ASSERT_TRUE(own.connect("127.0.0.1", server.port()));
  const ServerEvent connected = server.next_event(kWaitMs);
  EXPECT_EQ(connected.kind, ServerEventKind::connect);
  ASSERT_TRUE(own.send("hello"));
  EXPECT_EQ(server.next_event(kWaitMs).kind, ServerEventKind::data);
}

// With a limit of two, the third connection is refused with too_many set, its client sees the
// close, and the first two stay counted.
TEST(PeerOwnerTest, OneClientMoreThanTheMostIsClosedAtOnce) {
  TcpServer server;
  ASSERT_TRUE(server.listen("127.0.0.1", 0));
  server.set_max_clients(2);
  TcpClient clients[3];
  // All three connect before any event is taken, and next_event then reports them one per call.
  for (TcpClient& client : clients) ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
  EXPECT_EQ(server.next_event(kWaitMs).kind, ServerEventKind::connect);
  EXPECT_EQ(server.next_event(kWaitMs).kind, ServerEventKind::connect);
  const ServerEvent third = server.next_event(kWaitMs);
  EXPECT_EQ(third.kind, ServerEventKind::refused);
  EXPECT_TRUE(third.too_many);
  // The refused client sees its connection closed from the server's side.
  EXPECT_EQ(clients[2].poll(kWaitMs), ClientEvent::closed);
  EXPECT_EQ(server.client_count(), 2u);
}

// This is the same rule at the Listener level: another user's connection comes back marked
// refused, with its stream closed and its uid known, and the own user's connection comes back with
// an open stream.
TEST(PeerOwnerTest, AListenerTakesOnlyItsOwnUsersConnections) {
  Listener listener;
  ASSERT_TRUE(listener.listen_loopback());
  // Another user's visit: accepted and closed unread.
  Accepted refused;
  // accept blocks for up to kWaitMs, so it runs on its own thread while visit_as_other_user
  // occupies this one; the join orders the checks after both have finished.
  std::thread visitor([&] { refused = listener.accept(kWaitMs); });
  const test::Visit visit =
      test::visit_as_other_user(listener.port(), "GET http://x/ HTTP/1.1\r\n\r\n", 2000);
  visitor.join();
  EXPECT_TRUE(refused.refused);
  EXPECT_FALSE(refused.stream.is_open());
  EXPECT_EQ(refused.owner.uid, test::kOtherUser);
  EXPECT_TRUE(visit.closed);
  EXPECT_EQ(visit.received, "");

  TcpClient own;
  ASSERT_TRUE(own.connect("127.0.0.1", listener.port()));
  const Accepted accepted = listener.accept(kWaitMs);
  EXPECT_FALSE(accepted.refused);
  EXPECT_TRUE(accepted.stream.is_open());
}

// The client asks, with a bounded wait, whether the listener it reached belongs to its own user.
TEST(PeerOwnerTest, AClientTellsWhoseListenerItReached) {
  TcpServer own_server;
  ASSERT_TRUE(own_server.listen("127.0.0.1", 0));
  TcpClient to_own;
  ASSERT_TRUE(to_own.connect("127.0.0.1", own_server.port()));
  // Before the server has taken it, even while its side may still finish the handshake.
  EXPECT_TRUE(to_own.peer_is_own_user(200));

  // A listener run by the other user, so the same question must answer false.
  test::OtherUsersListener other;
  ASSERT_TRUE(other.start(1500));
  TcpClient to_other;
  ASSERT_TRUE(to_other.connect("127.0.0.1", other.port()));
  EXPECT_FALSE(to_other.peer_is_own_user(200));
  // A descriptor of -1 gives an unknown owner, not a uid.
  EXPECT_FALSE(tcp_peer_owner(-1).known);  // no socket at all
}

// Raw IPv6 sockets on ::1 check that tcp_peer_owner and peer_is_own_user both handle AF_INET6,
// with this process's effective uid as the owner.
TEST(PeerOwnerTest, IPv6ConnectionsAreToldToo) {
  const int listener = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  socklen_t size = sizeof address;
  // The zeroed port lets the kernel pick one. If ::1 cannot be bound, the test is skipped, not
  // failed.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(listener);
    GTEST_SKIP() << "no ::1 here";
  }
  ASSERT_EQ(listen(listener, 4), 0);
  // getsockname writes the chosen port back into address, which connect then uses.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const int client = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // connect on this blocking socket returned only after the handshake, so accept takes the
  // connection that is already queued.
  const int accepted = accept(listener, nullptr, nullptr);
  const PeerOwner owner = tcp_peer_owner(accepted);
  EXPECT_TRUE(owner.known);
  EXPECT_EQ(owner.uid, geteuid());
  EXPECT_TRUE(peer_is_own_user(client, 200));
  close(accepted);
  close(client);
  close(listener);
}

// The kernel's answer read byte by byte: only a full socket with the very addresses asked for
// names an owner.
TEST(PeerOwnerTest, TheKernelsAnswerNamesAnOwnerOnlyForTheSocketAskedFor) {
  // The socket being looked up is IPv4 loopback on both ends, from port 40000 to port 3050. The
  // ports are kept in network byte order, as the kernel reports them.
  detail::AskedSocket asked;
  asked.family = AF_INET;
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(asked.source, loopback, 4);
  std::memcpy(asked.destination, loopback, 4);
  asked.source_port = htons(40000);
  asked.destination_port = htons(3050);
  // One socket entry in a made-up answer; the defaults describe the socket being asked for, owned
  // by uid 1000.
  struct Found {
    uint8_t state = 1;
    uint8_t timer = 0;
    uint16_t source_port = 40000;
    uint32_t uid = 1000;
  };
  // Builds the bytes of a sock_diag reply: for each Found, one netlink header followed by one
  // inet_diag_msg, with nlmsg_len covering both.
  const auto answer = [&](const std::vector<Found>& found) {
    std::vector<uint8_t> bytes;
    for (const Found& f : found) {
      nlmsghdr header{};
      header.nlmsg_len = sizeof header + sizeof(inet_diag_msg);
      header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
      inet_diag_msg message{};
      message.idiag_family = AF_INET;
      message.idiag_state = f.state;
      message.idiag_timer = f.timer;
      message.id.idiag_sport = htons(f.source_port);
      message.id.idiag_dport = htons(3050);
      std::memcpy(message.id.idiag_src, loopback, 4);
      std::memcpy(message.id.idiag_dst, loopback, 4);
      message.idiag_uid = f.uid;
      const auto* h = reinterpret_cast<const uint8_t*>(&header);
      const auto* m = reinterpret_cast<const uint8_t*>(&message);
      bytes.insert(bytes.end(), h, h + sizeof header);
      bytes.insert(bytes.end(), m, m + sizeof message);
    }
    return bytes;
  };
  // "one closing" and "a closed one's wait for its end" share state 5 and differ only in timer and
  // uid, so the reader cannot decide on state alone. A non-matching source port is passed over, so
  // a later matching entry still names the owner.
  const struct {
    const char* what;
    std::vector<Found> found;
    bool known;
    uint32_t uid;
  } cases[] = {
      {"an established socket", {{}}, true, 1000},
      {"one closing", {{5, 0}}, true, 1000},
      {"what is left of a closed one", {{6, 3, 40000, 0}}, false, 0},
      {"a closed one's wait for its end", {{5, 3, 40000, 0}}, false, 0},
      {"one in its handshake", {{3, 1, 40000, 0}}, false, 0},
      {"another socket", {{1, 0, 40001, 1000}}, false, 0},
      {"another socket, then the one asked for", {{1, 0, 40001, 7}, {}}, true, 1000},
      {"nothing", {}, false, 0},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = answer(c.found);
    // The answer is read against asked; the uid is compared only when an owner is expected.
    const PeerOwner owner = detail::read_diag_answer(bytes, asked);
    EXPECT_EQ(owner.known, c.known) << c.what;
    if (c.known) {
      EXPECT_EQ(owner.uid, c.uid) << c.what;
    }
    // Cut anywhere, the message names nobody.
    if (!bytes.empty()) {
      // Dropping the last byte leaves the final message shorter than its header claims. For
      // single-message answers, that must yield no owner.
      const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
      if (c.found.size() == 1) {
        EXPECT_FALSE(detail::read_diag_answer(cut, asked).known) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace qv::net
