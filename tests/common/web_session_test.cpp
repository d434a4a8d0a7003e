/*
 * Tests the fallback order of open_web_session using a fake opener that records every (agent,
 * access, proxy) attempt and fails a set number of them, plus one real session. The expected order
 * is access 0, then 1, then 3 with a named proxy; it stops at the first success and returns null
 * when all three fail.
 */
#include "common/web_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

struct Attempt {
  std::u16string agent;
  int access;
  std::u16string proxy;
  bool operator==(const Attempt&) const = default;
};

// A non-null handle compared only by value, showing that the opener's result is what
// open_web_session returns.
qinet* const kHandle = reinterpret_cast<qinet*>(0x1234);

// An opener that fails the first `failures` attempts and records every attempt.
struct FakeOpener {
  int failures;
  std::vector<Attempt> attempts;
  SessionOpener fn() {
    return [this](const char16_t* agent, int access, const char16_t* proxy) -> qinet* {
      // A null proxy is recorded as empty text so attempts can be compared with ==.
      attempts.push_back({agent, access, proxy ? proxy : u""});
      // Attempt k (counting from 1) succeeds once k exceeds failures; with failures = 3 all three
      // attempts return null.
      return static_cast<int>(attempts.size()) > failures ? kHandle : nullptr;
    };
  }
};

TEST(WebSessionTest, FallsBackFromEnvironmentToDirectToNamedProxy) {
  const Attempt env{u"UA", 0, u""}, direct{u"UA", 1, u""}, named{u"UA", 3, u"...."};
  struct Case {
    int failures;
    qinet* result;
    std::vector<Attempt> attempts;
  } cases[] = {
      {0, kHandle, {env}},
      {1, kHandle, {env, direct}},
      {2, kHandle, {env, direct, named}},
      {3, nullptr, {env, direct, named}},
  };
  for (const Case& c : cases) {
    FakeOpener opener{c.failures, {}};
    EXPECT_EQ(open_web_session(u"UA", opener.fn()), c.result);
    EXPECT_EQ(opener.attempts, c.attempts);
  }
}

TEST(WebSessionTest, OpensARealSession) {
  qinet* session = open_web_session(u"Quaverly test");
  ASSERT_NE(session, nullptr);
  qinet_close(session);
}

}  // namespace
}  // namespace qv
