// The TCP client and server against each other on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/net/tcp_client.h"
#include "platform/net/tcp_server.h"

namespace qv::net {
namespace {

constexpr int kWaitMs = 5000;

class net_tcp : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.listen("127.0.0.1", 0)) << server.error(); }

  // Connects a client and takes the server's connect event for it.
  ClientId connect(TcpClient& client) {
    EXPECT_TRUE(client.connect("127.0.0.1", server.port())) << client.error();
    ServerEvent e = server.next_event(kWaitMs);
    EXPECT_EQ(e.kind, ServerEventKind::connect);
    return e.client;
  }

  // Receives exactly n bytes from a client, taking its data events.
  std::string receive(ClientId client, size_t n) {
    std::string got;
    while (got.size() < n) {
      ServerEvent e = server.next_event(kWaitMs);
      if (e.kind != ServerEventKind::data || e.client != client) {
        ADD_FAILURE() << "expected data from client " << client;
        break;
      }
      char buf[256];
      got.append(buf, server.receive(client, buf, sizeof buf));
    }
    return got;
  }

  TcpServer server;
};

TEST_F(net_tcp, RoundTripBothWays) {
  TcpClient client;
  ClientId id = connect(client);
  EXPECT_NE(id, 0u);

  ASSERT_TRUE(client.send("hello, server"));
  EXPECT_EQ(receive(id, 13), "hello, server");

  // Nothing left: receive does not wait, the server reports nothing.
  char buf[16];
  EXPECT_EQ(server.receive(id, buf, sizeof buf), 0u);
  EXPECT_EQ(server.next_event(0).kind, ServerEventKind::none);

  EXPECT_EQ(client.poll(0), ClientEvent::none);
  ASSERT_TRUE(server.send(id, "hello, client"));
  EXPECT_EQ(client.poll(kWaitMs), ClientEvent::data);
  // The data was consumed by the poll.
  EXPECT_EQ(client.poll(0), ClientEvent::none);
}

TEST_F(net_tcp, LargeMessagesGoWhole) {
  TcpClient client;
  ClientId id = connect(client);
  std::string message(1 << 20, '\0');
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7 + i / 251);

  // Far more than the socket buffers hold: the sends have to be continued as the other side
  // reads, which it does on a second thread.
  std::string got;
  std::thread reader([&] { got = receive(id, message.size()); });
  EXPECT_TRUE(client.send(message)) << client.error();
  reader.join();
  EXPECT_TRUE(got == message) << "received " << got.size() << " bytes, not the message";

  std::atomic<bool> sent{false};
  std::thread drain([&] {
    while (!sent.load()) client.poll(20);
  });
  EXPECT_TRUE(server.send(id, message)) << server.error();
  sent = true;
  drain.join();
}

TEST_F(net_tcp, OneEventPerCallInOrder) {
  TcpClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", server.port()));
  // Taken while the client is there (whose a connection is that has gone cannot be told).
  ServerEvent connected = server.next_event(kWaitMs);
  ASSERT_EQ(connected.kind, ServerEventKind::connect);
  ASSERT_TRUE(client.send("x"));
  client.close();

  // Everything has happened already; the server still reports it one step at a time.
  ServerEvent data = server.next_event(kWaitMs);
  ASSERT_EQ(data.kind, ServerEventKind::data);
  EXPECT_EQ(data.client, connected.client);
  char buf[8];
  EXPECT_EQ(server.receive(data.client, buf, sizeof buf), 1u);
  ServerEvent gone = server.next_event(kWaitMs);
  EXPECT_EQ(gone.kind, ServerEventKind::disconnect);
  EXPECT_EQ(gone.client, connected.client);
  EXPECT_EQ(server.client_count(), 0u);
  EXPECT_EQ(server.next_event(0).kind, ServerEventKind::none);

  // A forgotten client is unknown from then on.
  EXPECT_FALSE(server.send(gone.client, "late"));
  EXPECT_EQ(server.receive(gone.client, buf, sizeof buf), 0u);
}

TEST_F(net_tcp, TwoClientsKeepTheirOwnStreams) {
  TcpClient a, b;
  ClientId ida = connect(a);
  ClientId idb = connect(b);
  ASSERT_NE(ida, idb);

  ASSERT_TRUE(b.send("from b"));
  EXPECT_EQ(receive(idb, 6), "from b");
  ASSERT_TRUE(a.send("from a"));
  EXPECT_EQ(receive(ida, 6), "from a");

  ASSERT_TRUE(server.send(ida, "to a"));
  EXPECT_EQ(a.poll(kWaitMs), ClientEvent::data);
  EXPECT_EQ(b.poll(0), ClientEvent::none);

  b.close();
  ServerEvent gone = server.next_event(kWaitMs);
  EXPECT_EQ(gone.kind, ServerEventKind::disconnect);
  EXPECT_EQ(gone.client, idb);
  ASSERT_TRUE(a.send("still here"));
  EXPECT_EQ(receive(ida, 10), "still here");
}

TEST_F(net_tcp, BusyClientDoesNotStarveOthers) {
  TcpClient busy, quiet;
  ClientId busy_id = connect(busy);
  ClientId quiet_id = connect(quiet);
  ASSERT_TRUE(busy.send(std::string(32 * 1024, 'b')));
  ASSERT_TRUE(quiet.send("q"));

  // The busy client always has more, yet the quiet one gets its turn right after it.
  int busy_turns = 0;
  for (;;) {
    ServerEvent e = server.next_event(kWaitMs);
    ASSERT_EQ(e.kind, ServerEventKind::data);
    char buf[16];
    ASSERT_GT(server.receive(e.client, buf, sizeof buf), 0u);
    if (e.client == quiet_id) break;
    ASSERT_EQ(e.client, busy_id);
    ASSERT_LE(++busy_turns, 1) << "the quiet client was passed over";
  }
}

TEST_F(net_tcp, ServerClosesAClient) {
  TcpClient client;
  ClientId id = connect(client);
  server.close(id);
  EXPECT_EQ(server.client_count(), 0u);
  EXPECT_EQ(client.poll(kWaitMs), ClientEvent::closed);
  // No disconnect event for a client the server closed itself.
  EXPECT_EQ(server.next_event(0).kind, ServerEventKind::none);
}

TEST_F(net_tcp, HostMapRoutesANamedHostToTheListener) {
  std::string map = "central.quaverly.example:3003:127.0.0.1:" + std::to_string(server.port());
  setenv("QUAVERLY_CONNECT_TO", map.c_str(), 1);
  TcpClient client;
  bool connected = client.connect("central.quaverly.example", 3003);
  unsetenv("QUAVERLY_CONNECT_TO");
  ASSERT_TRUE(connected) << client.error();
  EXPECT_EQ(server.next_event(kWaitMs).kind, ServerEventKind::connect);
}

TEST_F(net_tcp, NameIsResolvedAsIPv4) {
  TcpClient client;
  ASSERT_TRUE(client.connect("localhost", server.port())) << client.error();
  EXPECT_EQ(server.next_event(kWaitMs).kind, ServerEventKind::connect);
}

TEST_F(net_tcp, ConnectRefusedFailsCleanly) {
  uint16_t port = server.port();
  server.close();
  TcpClient client;
  EXPECT_FALSE(client.connect("127.0.0.1", port));
  EXPECT_FALSE(client.is_open());
  EXPECT_NE(client.error().find("refused"), std::string::npos) << client.error();
  EXPECT_FALSE(client.send("nobody"));
  EXPECT_EQ(client.poll(0), ClientEvent::error);
}

TEST_F(net_tcp, SendToAClosedPeerFailsWithoutSignal) {
  TcpClient client;
  ClientId id = connect(client);
  server.close(id);
  ASSERT_EQ(client.poll(kWaitMs), ClientEvent::closed);
  // The first send may still be taken by the kernel; the reset makes a later one fail. A
  // SIGPIPE would end this test program here.
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) failed = !client.send(std::string(4096, 'z'));
  EXPECT_TRUE(failed);
}

TEST_F(net_tcp, ServerSendToAGoneClientFailsWithoutSignal) {
  TcpClient client;
  ClientId id = connect(client);
  client.close();
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) failed = !server.send(id, std::string(4096, 'z'));
  EXPECT_TRUE(failed);
}

TEST(net_server, ListensOnAllInterfacesAndRejectsBadAddresses) {
  TcpServer any;
  ASSERT_TRUE(any.listen("", 0)) << any.error();
  EXPECT_NE(any.port(), 0);
  TcpClient client;
  EXPECT_TRUE(client.connect("127.0.0.1", any.port()));
  EXPECT_EQ(any.next_event(kWaitMs).kind, ServerEventKind::connect);

  TcpServer bad;
  EXPECT_FALSE(bad.listen("not-an-address", 0));
  EXPECT_FALSE(bad.error().empty());
}

TEST(net_server, MovedServerKeepsItsClients) {
  TcpServer first;
  ASSERT_TRUE(first.listen("127.0.0.1", 0));
  TcpClient client;
  ASSERT_TRUE(client.connect("127.0.0.1", first.port()));
  ServerEvent e = first.next_event(kWaitMs);
  ASSERT_EQ(e.kind, ServerEventKind::connect);

  TcpServer second = std::move(first);
  EXPECT_EQ(first.client_count(), 0u);
  ASSERT_TRUE(client.send("m"));
  ServerEvent d = second.next_event(kWaitMs);
  EXPECT_EQ(d.kind, ServerEventKind::data);
  EXPECT_EQ(d.client, e.client);
}

}  // namespace
}  // namespace qv::net
