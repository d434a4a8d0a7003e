// Where connections go (host map, proxies), peers that fail, and one session used by many threads.
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "inet_fixture.h"
#include "platform/address/outside_address.h"

namespace qv::inet::testing {
namespace {

using std::chrono::steady_clock;

// Routes two made-up names to the test site through QUAVERLY_CONNECT_TO, in
// host:port:connect-host:connect-port entries separated by commas. The variable can be set only
// once the site's port is known, hence the optional filled in SetUp. It stays set for the whole
// test.
class QinetHostMapTest : public QinetTest {
 protected:
  void SetUp() override {
    QinetTest::SetUp();
    const std::string local = "127.0.0.1:" + std::to_string(site.port());
    map_.emplace("QUAVERLY_CONNECT_TO",
                 ("www.tarvik.example:80:" + local + ",other.tarvik.example:80:" + local).c_str());
  }
  std::optional<ScopedEnv> map_;
};

TEST_F(QinetHostMapTest, NamedHostReachesTheMappedServerWithItsHostHeader) {
  Handle r = open_url(session.get(), u"http://www.tarvik.example/host");
  ASSERT_TRUE(r);
  EXPECT_EQ(body_of(r.get()), "www.tarvik.example");
}

// The redirect target is looked up in the host map afresh, so the second name reaches the site as
// well.
TEST_F(QinetHostMapTest, RedirectToAnotherMappedHostIsRoutedToo) {
  Handle r =
      open_url(session.get(),
               u"http://www.tarvik.example/redirect?code=302&to=http://other.tarvik.example/host");
  ASSERT_TRUE(r);
  EXPECT_EQ(body_of(r.get()), "other.tarvik.example");
}

// connect applies the map too: port 80 matches the entry, and the request goes to the test site.
TEST_F(QinetHostMapTest, ConnectionsAreRoutedToo) {
  Handle c = connect(session.get(), u"www.tarvik.example", 80);
  Handle r = open_request(c.get(), u"GET", u"/host");
  ASSERT_TRUE(r);
  ASSERT_TRUE(send(r.get()));
  EXPECT_EQ(body_of(r.get()), "www.tarvik.example");
}

TEST_F(QinetTest, NamedProxyGetsTheRequestInAbsoluteForm) {
  Handle proxied = open(kAgent, kNamedProxy, u16("127.0.0.1:" + std::to_string(site.port())));
  ASSERT_TRUE(proxied);
  Handle r = open_url(proxied.get(), u"http://far.tarvik.example/some/page?q=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(body_of(r.get()), "proxied http://far.tarvik.example/some/page?q=1");
  const Seen seen = site.last_seen();
  EXPECT_EQ(seen.target, "http://far.tarvik.example/some/page?q=1");
  EXPECT_EQ(seen.header("host"), "far.tarvik.example");
  EXPECT_EQ(seen.header("user-agent"), "QuaverlyTest/1.0");
}

// no_proxy and NO_PROXY are cleared so nothing bypasses http_proxy. A kFromEnvironment session
// goes through the proxy. A kDirect session ignores an http_proxy that points at a closed port;
// using it would make the read fail.
TEST_F(QinetTest, EnvironmentProxyIsUsedOnlyWhenAsked) {
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  {
    // The proxy is the user's choice, on this machine too.
    ScopedEnv proxy("http_proxy", ("http://127.0.0.1:" + std::to_string(site.port())).c_str());
    Handle from_env = open(kAgent, kFromEnvironment);
    Handle r = open_url(from_env.get(), u"http://far.tarvik.example/x");
    ASSERT_TRUE(r);
    EXPECT_EQ(body_of(r.get()), "proxied http://far.tarvik.example/x");
  }
  ClosedPort nowhere;
  ScopedEnv proxy("http_proxy", ("http://127.0.0.1:" + std::to_string(nowhere.port())).c_str());
  Handle direct = open(kAgent, kDirect);
  Handle r = open_url(direct.get(), url("/bytes/3"));
  ASSERT_TRUE(r);
  EXPECT_EQ(body_of(r.get()), pattern(3));
}

// open_url fails at once. A handle from connect plus open_request still comes back, because the
// connection is only tried at send; send fails there, and a read afterwards also fails.
TEST_F(QinetTest, RefusedConnectionFailsTheOpen) {
  ClosedPort closed;
  EXPECT_FALSE(open_url(session.get(), u16(test::loopback_base(closed.port()) + "/")));
  Handle c = connect(session.get(), loopback_name(), closed.port());
  Handle r = open_request(c.get(), u"POST", u"/x");
  ASSERT_TRUE(r);
  EXPECT_FALSE(send(r.get(), "body"));
  char buffer[8];
  uint32_t got = 0;
  EXPECT_EQ(qinet_read(r.get(), buffer, sizeof buffer, &got), 0);
}

// No request reaches this machine or its private networks: not by number, not by name, not as
// the target of a redirect. The host map's routes are the user's and go where they say.
TEST_F(QinetTest, NoRequestReachesALocalAddressUnlessTheMapRoutesIt) {
  // "/record" notes every request that reaches it.
  const std::string port = std::to_string(site.port());
  // Every spelling of a loopback or private address is refused: the dotted, short and decimal
  // forms, IPv6 and IPv4-mapped, localhost names and a link-local address. Local targets reached
  // only by a redirect from the routed site are refused too.
  const std::string urls[] = {
      "http://127.0.0.1:" + port + "/record",
      "http://127.1:" + port + "/record",
      "http://2130706433:" + port + "/record",
      "http://[::1]:" + port + "/record",
      "http://[::ffff:127.0.0.1]:" + port + "/record",
      "http://localhost:" + port + "/record",
      "http://LocalHost.:" + port + "/record",
      "http://media.localhost:" + port + "/record",
      "http://10.255.255.1:" + port + "/record",
      "http://169.254.169.254/latest/meta-data/",
      site.base() + "/redirect?code=302&to=http://127.0.0.1:" + port + "/record",
      site.base() + "/redirect?code=307&to=http://localhost:" + port + "/record",
      site.base() + "/redirect?code=301&to=http://[::1]:" + port + "/record",
  };
  for (const std::string& url : urls) {
    EXPECT_FALSE(open_url(session.get(), u16(url))) << url;
  }
  // A connection names its host the same way.
  Handle c = connect(session.get(), u"127.0.0.1", site.port());
  Handle r = open_request(c.get(), u"GET", u"/record");
  ASSERT_TRUE(r);
  EXPECT_FALSE(send(r.get()));
  // /record saw none of these requests, so each refusal happened before any connection reached the
  // site.
  EXPECT_TRUE(site.seen().empty());
  // The same server through the routed name answers.
  Handle routed = get("/record");
  ASSERT_TRUE(routed);
  // /record echoes the method and the body; here the body is empty.
  EXPECT_EQ(body_of(routed.get()), "GET ");
  EXPECT_EQ(site.seen().size(), 1u);
}

// Skipped on machines whose host name does not resolve locally. One byte is held back from
// gethostname, and the array starts zeroed, so the name always ends in a zero.
TEST_F(QinetTest, ANameThatResolvesToThisMachineIsRefused) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  if (!address::reaches_local(name)) GTEST_SKIP() << name << " does not resolve to this machine";
  const std::string url =
      std::string("http://") + name + ":" + std::to_string(site.port()) + "/record";
  // Directly: the address curl is about to connect to is looked at.
  EXPECT_FALSE(open_url(session.get(), u16(url)));
  // Behind a proxy (here the test site itself) the address connected to is the proxy's: the
  // name is resolved first.
  Handle proxied = open(kAgent, kNamedProxy, u16("127.0.0.1:" + std::to_string(site.port())));
  ASSERT_TRUE(proxied);
  // Even when a proxy carries the request, the name is resolved first and refused for pointing at
  // this machine.
  EXPECT_FALSE(open_url(proxied.get(), u16(url)));
  EXPECT_FALSE(open_url(proxied.get(), u"http://localhost/x"));
  EXPECT_TRUE(site.seen().empty());
  // A name that does not resolve to this machine still goes to the proxy.
  Handle far = open_url(proxied.get(), u"http://far.tarvik.example/x");
  ASSERT_TRUE(far);
  EXPECT_EQ(body_of(far.get()), "proxied http://far.tarvik.example/x");
}

class QinetBadUrlTest : public QinetTest, public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(QinetBadUrlTest, FailsTheOpen) {
  EXPECT_FALSE(open_url(session.get(), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, QinetBadUrlTest,
                         ::testing::Values(u"", u"not a url", u"http://", u"ftp://127.0.0.1/x",
                                           u"file:///etc/hostname"));

// The peer accepts the connection and sends nothing. The stall time-out of 700 ms must end the
// open: not before about 600 ms, and well before the default.
TEST_F(QinetTest, SilentPeerFailsTheOpenAfterTheStallTimeOut) {
  RawPeer silent("", RawPeer::After::Hold);
  ASSERT_EQ(qinet_set_timeouts(session.get(), 5000, 700), 1);
  const auto start = steady_clock::now();
  EXPECT_FALSE(open_url(session.get(), u16(silent.base() + "/")));
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(600));
  EXPECT_LT(waited, std::chrono::seconds(30));  // the short stall, not the default minute
}

// Between reads the caller sleeps 1500 ms, more than the 700 ms stall time-out. The rest of the
// body must still arrive whole, so only time spent waiting inside a read counts as a stall.
TEST_F(QinetTest, TimeTheCallerSpendsAwayIsNoStall) {
  ASSERT_EQ(qinet_set_timeouts(session.get(), 5000, 700), 1);
  Handle r = get("/bytes/1048576");
  ASSERT_TRUE(r);
  char buffer[1000];
  uint32_t got = 0;
  ASSERT_EQ(qinet_read(r.get(), buffer, sizeof buffer, &got), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // twice the stall time-out
  std::string rest = body_of(r.get());
  EXPECT_EQ(got + rest.size(), 1048576u);
  EXPECT_TRUE(std::string(buffer, got) + rest == pattern(1048576));
}

// A raw reply that breaks off, what the peer does after it, and how many body bytes must arrive
// first.
struct BodyFailureCase {
  const char* name;
  const char* reply;
  RawPeer::After after;
  size_t delivered;  // body bytes that arrive before the read fails
};

void PrintTo(const BodyFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class QinetBodyFailureTest : public QinetTest,
                             public ::testing::WithParamInterface<BodyFailureCase> {};

// A broken body must end in a failed read, never in a read of 0 bytes. The loop is capped at 100
// reads so the test cannot run on without end.
TEST_P(QinetBodyFailureTest, ReadFailsAfterWhatArrived) {
  const BodyFailureCase& c = GetParam();
  RawPeer peer(c.reply, c.after);
  ASSERT_EQ(qinet_set_timeouts(session.get(), 5000, 700), 1);
  Handle r = open_url(session.get(), u16(peer.base() + "/"));
  ASSERT_TRUE(r);
  size_t total = 0;
  char buffer[1000];
  for (int i = 0; i < 100; ++i) {
    uint32_t got = 0;
    if (!qinet_read(r.get(), buffer, sizeof buffer, &got)) break;
    ASSERT_NE(got, 0u) << "a failed body must not end cleanly";
    total += got;
  }
  EXPECT_EQ(total, c.delivered);
  uint32_t got = 0;
  EXPECT_EQ(qinet_read(r.get(), buffer, sizeof buffer, &got), 0);  // and stays failed
}

const std::string kTenBytes = "0123456789";

// In ClosesInsideChunks the hex sizes give one chunk of 10 bytes and then a chunk of 100 bytes, of
// which only 5 arrive: 15 in all.
INSTANTIATE_TEST_SUITE_P(
    Cases, QinetBodyFailureTest,
    ::testing::Values(BodyFailureCase{"ClosesShortOfLength",
                                      "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n0123456789",
                                      RawPeer::After::Close, 10},
                      BodyFailureCase{
                          "ClosesInsideChunks",
                          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n0123456789\r\n"
                          "64\r\n01234",
                          RawPeer::After::Close, 15},
                      BodyFailureCase{"StallsShortOfLength",
                                      "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n0123456789",
                                      RawPeer::After::Hold, 10}));

// Four threads share one session. Each round does a GET, a POST over its own connection, and a
// cookie set then shown. Each thread counts failures only in its own slot, so the counters need no
// lock. Sizes run from 1000 up to 1000 + 37000 × 23 = 852000. Every thread sets the same cookie,
// so "flavour=plum" must show whichever thread set it last.
TEST_F(QinetTest, OneSessionServesManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 6;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const size_t size = 1000 + 37000 * static_cast<size_t>(t * kRounds + round);
        {
          Handle r = open_url(session.get(), url("/bytes/" + std::to_string(size)));
          if (!r || body_of(r.get()) != pattern(size)) ++failures[t];
        }
        {
          Handle c = connect(session.get(), loopback_name(), site.port());
          Handle post = open_request(c.get(), u"POST", u"/record");
          const std::string body = "t=" + std::to_string(t);
          if (!post || !send(post.get(), body) || body_of(post.get()) != "POST " + body) {
            ++failures[t];
          }
        }
        Handle set = open_url(session.get(), url("/cookie/set"));
        Handle show = open_url(session.get(), url("/cookie/show"));
        if (!set || !show || body_of(show.get()) != "flavour=plum") ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  // The threads are joined before the counts are read, so every slot holds its final value.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace qv::inet::testing
