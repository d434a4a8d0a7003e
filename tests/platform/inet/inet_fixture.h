// The fixture most qinet tests share: a running test site and a direct session with time-outs
// short enough for tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/inet/inet.h"
#include "platform/text/encoding.h"
#include "test_site.h"

namespace qv::inet::testing {

inline constexpr const char16_t* kAgent = u"QuaverlyTest/1.0";

// The name test servers are reached by (the test site has the host map route it to 127.0.0.1).
inline std::u16string loopback_name() {
  return u16(std::string(qv::test::kLoopbackName));
}

// The body of a request read to its end, or "<failed>".
inline std::string body_of(qinet* request) {
  auto body = read_all(request);
  return body ? *body : "<failed>";
}

// The raw headers of a request as UTF-8, or "<none>".
inline std::string headers_of(qinet* request) {
  auto text = raw_headers(request);
  return text ? qv::text::utf16_to_utf8(*text) : "<none>";
}

class QinetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session);
    ASSERT_EQ(qinet_set_timeouts(session.get(), 5000, 10000), 1);
  }

  std::u16string url(const std::string& path) const { return u16(site.base() + path); }
  Handle get(const std::string& path, uint32_t flags = 0) {
    return open_url(session.get(), url(path), flags);
  }
  // A request through qinet_connect / qinet_open_request on the test site.
  Handle request(const char16_t* verb, const std::string& path) {
    connection = connect(session.get(), loopback_name(), site.port());
    return open_request(connection.get(), verb, u16(path));
  }

  TestSite site;
  Handle session = open(kAgent, kDirect);
  Handle connection;
};

}  // namespace qv::inet::testing
