// The download every program and plug-in reads pages with, against sites that never stop
// sending: a body that drips a byte a second for ever, and one that streams at full speed for
// ever, both fail (length -1) within their bounds instead of holding their reader; a silent site
// fails the open after the stall time.
#include <gtest/gtest.h>

#include <chrono>

#include "common/download.h"
#include "platform/inet/inet.h"
#include "tests/agent/hostile/hostile_sandbox.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stall time longer than the drip's pause between bytes, so that the drip never stalls.
constexpr uint32_t kStallMs = 1500;

class HostileDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(web.ok());
    ASSERT_TRUE(session);
    ASSERT_EQ(qinet_set_timeouts(session.get(), 2000, kStallMs), 1);
  }

  struct Outcome {
    intptr_t length;
    Clock::duration took;
  };

  Outcome download(const std::u16string& url) {
    DownloadRecord record = new_download_record();
    const Clock::time_point start = Clock::now();
    download_to_memory(session.get(), url, record);
    const Outcome outcome{record.length, Clock::now() - start};
    free_download_record(record);
    return outcome;
  }

  test::HostileSandbox web;
  inet::Handle session = inet::open(u"QuaverlyTest/1.0", inet::kDirect);
};

TEST_F(HostileDownloadTest, EndlessBodiesFailWithinTheirBounds) {
  const struct {
    const char16_t* url;
    intptr_t length;
    Clock::duration at_least;
    Clock::duration at_most;
  } cases[] = {
      // The real page arrives whole.
      {u"http://www.corvan.example/watch?v=lt01v1co", 1, 0s, 5s},
      // Its reads may wait two stall times in all.
      {u"http://www.corvan.example/watch?v=lt01v1co&hostile-trickle", kReadFailed,
       2 * std::chrono::milliseconds(kStallMs) - 100ms, 2 * std::chrono::milliseconds(kStallMs) + 3s},
      // Past the largest body the read stops.
      {u"http://www.corvan.example/watch?v=lt01v1co&hostile-endless", kReadFailed, 0s, 60s},
      {u"http://www.corvan.example/watch?v=lt01v1co&hostile-huge", kReadFailed, 0s, 60s},
      // No answer at all: the stall time.
      {u"http://www.corvan.example/watch?v=lt01v1co&hostile-silent", kOpenFailed,
       std::chrono::milliseconds(kStallMs) - 100ms, std::chrono::milliseconds(kStallMs) + 3s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
    const Outcome outcome = download(c.url);
    if (c.length > 0) {
      EXPECT_GT(outcome.length, 0);
    } else {
      EXPECT_EQ(outcome.length, c.length);
    }
    EXPECT_GE(outcome.took, c.at_least);
    EXPECT_LE(outcome.took, c.at_most);
  }
}

}  // namespace
}  // namespace qv
