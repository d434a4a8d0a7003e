#include "platform/hostmap/hostmap.h"

#include <gtest/gtest.h>

namespace qv::hostmap {
namespace {

struct RouteCase {
  const char* map;
  const char* host;
  uint16_t port;
  Endpoint expected;
};

class RouteTest : public testing::TestWithParam<RouteCase> {};

TEST_P(RouteTest, RoutesAsTheFirstMatchingEntrySays) {
  const RouteCase& c = GetParam();
  EXPECT_EQ(route(parse(c.map), c.host, c.port), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteTest,
    testing::Values(
        // Exact host and port.
        RouteCase{"central.quaverly.example:3003:127.0.0.1:4000", "central.quaverly.example", 3003,
                  {"127.0.0.1", 4000}},
        // Other port: no match.
        RouteCase{"central.quaverly.example:3003:127.0.0.1:4000", "central.quaverly.example", 3001,
                  {"central.quaverly.example", 3001}},
        // Empty host and port match any name; the first matching entry wins.
        RouteCase{"central.quaverly.example:3003:127.0.0.1:3003,::127.0.0.1:8080",
                  "www.tarvik.example", 80, {"127.0.0.1", 8080}},
        RouteCase{"central.quaverly.example:3003:127.0.0.1:3003,::127.0.0.1:8080",
                  "central.quaverly.example", 3003, {"127.0.0.1", 3003}},
        // Host names compare without regard to case.
        RouteCase{"WWW.Tarvik.Example:80:127.0.0.1:9000", "www.tarvik.example", 80,
                  {"127.0.0.1", 9000}},
        // Empty connect host or port keeps the original.
        RouteCase{"a.example::127.0.0.1:", "a.example", 81, {"127.0.0.1", 81}},
        RouteCase{"a.example:81::9001", "a.example", 81, {"a.example", 9001}},
        // Numeric addresses are never routed.
        RouteCase{"::127.0.0.1:8080", "127.0.0.1", 3050, {"127.0.0.1", 3050}},
        RouteCase{"::127.0.0.1:8080", "[::1]", 3050, {"::1", 3050}},
        // IPv6 targets in brackets.
        RouteCase{"a.example:80:[::1]:9002", "a.example", 80, {"::1", 9002}},
        // Malformed entries are skipped, later ones still apply.
        RouteCase{"garbage,a.example:x:1.2.3.4:5,a.example:80:127.0.0.1:7", "a.example", 80,
                  {"127.0.0.1", 7}},
        // Empty map.
        RouteCase{"", "a.example", 80, {"a.example", 80}}));

TEST(HostMapTest, ReadsTheEnvironmentAtEachCall) {
  setenv("QUAVERLY_CONNECT_TO", "x.example:1:127.0.0.1:2", 1);
  EXPECT_EQ(route("x.example", 1), (Endpoint{"127.0.0.1", 2}));
  unsetenv("QUAVERLY_CONNECT_TO");
  EXPECT_EQ(route("x.example", 1), (Endpoint{"x.example", 1}));
}

}  // namespace
}  // namespace qv::hostmap
