// libqinet in a network of the test's own, where this machine has addresses that are neither
// loop-back nor private (203.0.113.7, 2001:db8::7): they are this machine all the same, and no
// address, redirect or proxied request reaches them, nor a number written with a final dot. A
// name the host map routes there still connects (the user's choice).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "inet_fixture.h"
#include "platform/address/outside_address.h"
#include "tests/support/counting_listener.h"
#include "tests/support/private_network_main.h"

namespace qv::inet::testing {
namespace {

TEST(OwnAddressTest, TheMachinesOwnAddressesAreLocalHowEverTheyAreWritten) {
  const struct {
    const char* host;
    bool local;
  } cases[] = {
      {"203.0.113.7", true},
      {"203.0.113.8", false},
      {"[2001:db8::7]", true},
      {"2001:db8::8", false},
      {"::ffff:203.0.113.7", true},
      {"64:ff9b::cb00:7107", true},  // NAT64 carries 203.0.113.7
      {"3405803783", true},          // 203.0.113.7 as one number
      {"203.0.113.7.", true},
      {"127.0.0.1.", true},
      {"0x7f000001.", true},
      {"0x7f.1.", true},
      {"8.8.8.8.", false},
      {"127.0.0.1..", false},  // no number, nor a name the resolver takes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(address::is_local_ip(std::string_view(c.host)), c.local) << c.host;
  }
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, test::kOwnAddress4, &v4.sin_addr);
  EXPECT_TRUE(address::is_local_ip(reinterpret_cast<sockaddr*>(&v4)));
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, test::kOwnAddress6, &v6.sin6_addr);
  EXPECT_TRUE(address::is_local_ip(reinterpret_cast<sockaddr*>(&v6)));
  EXPECT_FALSE(address::is_outside_web_address(std::string("http://203.0.113.7:8081/x.mp4")));
}

TEST_F(QinetTest, NoRequestReachesTheMachinesOwnAddressesButARoutedNameDoes) {
  test::CountingListener door({"::"},
                              "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n"
                              "Connection: close\r\n\r\ndoor");
  ASSERT_TRUE(door.ok());
  const std::string urls[] = {
      "http://203.0.113.7:" + door.port_text() + "/x",
      "http://[2001:db8::7]:" + door.port_text() + "/x",
      "http://[::ffff:203.0.113.7]:" + door.port_text() + "/x",
      "http://203.0.113.7.:" + door.port_text() + "/x",
      site.base() + "/redirect?code=302&to=http://203.0.113.7:" + door.port_text() + "/x",
      site.base() + "/redirect?code=307&to=http://[2001:db8::7]:" + door.port_text() + "/x",
  };
  for (const std::string& url : urls) EXPECT_FALSE(open_url(session.get(), u16(url))) << url;
  EXPECT_EQ(door.count(), 0);

  ScopedEnv map("QUAVERLY_CONNECT_TO", ("own.test.example::203.0.113.7:" + door.port_text() + "," +
                                        test::kLoopbackName.data() + "::127.0.0.1:")
                                           .c_str());
  Handle routed = open_url(session.get(), u"http://own.test.example/x");
  ASSERT_TRUE(routed);
  EXPECT_EQ(body_of(routed.get()), "door");
  EXPECT_EQ(door.count(), 1);
}

// Behind a proxy the proxy connects: the programs' check is all there is, and it reads a number
// with a final dot as the number the proxy would take it for.
TEST_F(QinetTest, BehindAProxyNoNumberOfThisMachineIsPassedOn) {
  const std::string port = std::to_string(site.port());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  ScopedEnv proxy("http_proxy", ("http://127.0.0.1:" + port).c_str());
  Handle from_env = open(kAgent, kFromEnvironment);
  ASSERT_TRUE(from_env);
  const std::string urls[] = {
      "http://127.0.0.1.:" + port + "/x",   "http://0x7f000001.:" + port + "/x",
      "http://2130706433.:" + port + "/x",  "http://203.0.113.7:" + port + "/x",
      "http://203.0.113.7.:" + port + "/x", "http://[2001:db8::7]:" + port + "/x",
      "http://localhost.:" + port + "/x",
  };
  for (const std::string& url : urls) EXPECT_FALSE(open_url(from_env.get(), u16(url))) << url;
  EXPECT_TRUE(site.seen().empty());
  Handle far = open_url(from_env.get(), u"http://far.tarvik.example/x");
  ASSERT_TRUE(far);
  EXPECT_EQ(body_of(far.get()), "proxied http://far.tarvik.example/x");
}

}  // namespace
}  // namespace qv::inet::testing

qv::test::NetworkPlan private_network_plan() { return qv::test::own_addresses(); }
