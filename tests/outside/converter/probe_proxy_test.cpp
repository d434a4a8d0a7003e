// The converter's proxy in the test's own process, from many connections at once: what it passes
// on and what it refuses, and a stop that does not wait for connections that stay silent.
#include "outside/converter/probe_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/local_http_server.h"
#include "tests/support/other_user.h"
#include "tests/support/raw_client.h"

namespace qv::converter {
namespace {

using namespace std::chrono_literals;

// The whole answer to one request through the proxy.
std::string ask(uint16_t proxy_port, const std::string& url) {
  test::RawClient client(proxy_port);
  if (!client.send("GET " + url + " HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n")) {
    return {};
  }
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!client.closed() && client.receive_some(until)) {
  }
  return client.received();
}

TEST(ProbeProxyTest, ManyAtOnceWhatMayGoOnGoesOnTheRestIsRefused) {
  test::LocalHttpServer web;
  web.routes().Get("/media", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'm'), "video/mp4");
  });
  web.routes().Get("/away", [&web](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(web.port()) + "/media");
  });
  ASSERT_GT(web.start(), 0);
  const std::string base = web.base_url();  // through the routed name

  ProbeProxy proxy(5000);
  ASSERT_TRUE(proxy.start());
  const uint16_t port = static_cast<uint16_t>(std::stoi(proxy.address().substr(17)));
  // One connection that never says anything, held across the stop.
  test::RawClient silent(port);
  ASSERT_TRUE(silent.connected());

  std::vector<std::thread> askers;
  std::atomic<int> passed{0};
  for (int i = 0; i < 8; ++i) {
    askers.emplace_back([&] {
      const std::string answer = ask(port, base + "/media");
      if (answer.starts_with("HTTP/1.1 200") && answer.ends_with(std::string(100000, 'm'))) {
        ++passed;
      }
    });
  }
  for (std::thread& asker : askers) asker.join();
  EXPECT_EQ(passed, 8);
  EXPECT_FALSE(proxy.refused());

  EXPECT_TRUE(ask(port, base + "/away").starts_with("HTTP/1.1 403"));
  EXPECT_TRUE(proxy.refused());
  EXPECT_TRUE(ask(port, "http://127.0.0.1:" + std::to_string(web.port()) + "/media")
                  .starts_with("HTTP/1.1 403"));

  const auto start = std::chrono::steady_clock::now();
  proxy.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// The proxy listens on 127.0.0.1, where every account of the machine can reach it: another
// user's connection is closed before a byte of it is read, so it cannot have the proxy fetch
// anything; the probe's own requests go on.
TEST(ProbeProxyTest, AnotherUsersConnectionIsClosedUnread) {
  test::LocalHttpServer web;
  std::atomic<int> asked{0};
  web.routes().Get("/media", [&asked](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content("media", "video/mp4");
  });
  ASSERT_GT(web.start(), 0);
  ProbeProxy proxy(5000);
  ASSERT_TRUE(proxy.start());
  const uint16_t port = static_cast<uint16_t>(std::stoi(proxy.address().substr(17)));
  const test::Visit stranger = test::visit_as_other_user(
      port, "GET " + web.base_url() + "/media HTTP/1.1\r\nHost: x\r\n\r\n", 2000);
  ASSERT_TRUE(stranger.ran);
  EXPECT_TRUE(stranger.closed);
  EXPECT_EQ(stranger.received, "");
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(proxy.refused());
  EXPECT_TRUE(ask(port, web.base_url() + "/media").ends_with("media"));
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace qv::converter
