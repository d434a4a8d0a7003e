// The staged trawlex, run as a process against listeners on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/agent/link_listener.h"
#include "tests/support/other_user.h"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
using test::LinkListener;

const std::string kTrawlex = std::string(QUAVERLY_STAGE_DIR) + "/trawlex";

struct AgentRun {
  int exit_code;
  std::chrono::milliseconds elapsed;
  Clock::time_point started;
};

AgentRun run_trawlex(const std::vector<std::string>& args, const process::Environment& env = {}) {
  process::PipedProcess child;
  const Clock::time_point started = Clock::now();
  EXPECT_TRUE(child.start(kTrawlex, args, env)) << child.error();
  std::string line;
  while (child.read_line(line)) {
  }
  const int code = child.wait();
  return {code, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started),
          started};
}

std::string info(const std::string& id, const std::string& a, const std::string& b,
                 const std::string& payload) {
  return "INFO 1.0\x03" + id + "\x03" + a + "\x03" + b + "\x03" + payload + "\x03\x07";
}

TEST(TrawlexTest, UnknownJobAnswersASpaceInOneConnectionAndLingers) {
  LinkListener listener;
  const AgentRun run =
      run_trawlex({"9", "x", "0", "5", "A", "B", "1", std::to_string(listener.port()), "0", "0"});
  const auto connections = listener.finish();
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].bytes, info("5", "A", "B", " "));
  EXPECT_TRUE(connections[0].closed);
  // 200 ms and 101 rounds of 10 ms after the answer.
  EXPECT_GE(run.elapsed.count(), 1200);
}

// Every account of the machine may listen on 127.0.0.1: the agent sends on a loop-back link only
// to a listener of its own user and leaves a stranger's link closed; its other link answers.
TEST(TrawlexTest, ALoopBackLinkToAnotherUsersListenerIsLeftClosed) {
  test::OtherUsersListener stranger;
  ASSERT_TRUE(stranger.start(1500));
  LinkListener own;
  const AgentRun run =
      run_trawlex({"9", "x", "0", "5", "A", "B", "1", std::to_string(stranger.port()), "1",
                   std::to_string(own.port())});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(stranger.received(), "");
  EXPECT_EQ(stranger.accepted(), 1);  // the agent came, and said nothing
  const auto connections = own.finish();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].bytes, info("5", "A", "B", " "));
  // With the stranger's link the only one, nothing is sent at all.
  test::OtherUsersListener alone;
  ASSERT_TRUE(alone.start(800));
  const AgentRun lone =
      run_trawlex({"9", "x", "0", "5", "A", "B", "1", std::to_string(alone.port()), "0", "0"});
  EXPECT_EQ(alone.received(), "");
  EXPECT_LT(lone.elapsed.count(), 1000);  // no link open: it ends at once
}

TEST(TrawlexTest, ResolveJobAnswersOnLinkOneThenLinkTwo) {
  LinkListener first, second;
  const AgentRun run = run_trawlex({"1", "http://www.tarvik.example/watch/1", "0", "5", "0", "0", "1",
                               std::to_string(first.port()), "1", std::to_string(second.port())});
  const auto p = first.finish();
  const auto q = second.finish();
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(q.size(), 1u);
  const std::string empty_answer = info("5", "0", "0", "");
  EXPECT_EQ(p[0].bytes, empty_answer);
  EXPECT_EQ(q[0].bytes, empty_answer);
  // The two sends follow each other within microseconds, so two listener threads can see them
  // in either order; a late link 1 would show as a gap.
  EXPECT_LE(p[0].first_data, q[0].first_data + std::chrono::milliseconds(20));
}

TEST(TrawlexTest, CentralServerLinkGoesThroughTheHostMap) {
  LinkListener central;
  const std::string port = std::to_string(central.port());
  const AgentRun run =
      run_trawlex({"9", "x", "0", "5", "A", "B", "2", port, "0", "0"},
                  {"QUAVERLY_CONNECT_TO=central.quaverly.example:" + port + ":127.0.0.1:" + port});
  const auto connections = central.finish();
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].bytes, info("5", "A", "B", " "));
}

TEST(TrawlexTest, NoInfoAnswerForIdZeroOrNegativeEchoB) {
  struct Case {
    const char* id;
    const char* echo_b;
  } cases[] = {{"0", "0"}, {"", "0"}, {"5", "-1"}};
  for (const Case& c : cases) {
    LinkListener listener;
    const AgentRun run = run_trawlex(
        {"3", "x", "0", c.id, "A", c.echo_b, "1", std::to_string(listener.port()), "0", "0"});
    const auto connections = listener.finish();
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(connections.size(), 1u) << "the link is still opened";
    EXPECT_EQ(connections[0].bytes, "") << c.id << " " << c.echo_b;
  }
}

TEST(TrawlexTest, WithoutAnyLinkEndsAtOnce) {
  LinkListener listener;
  const std::string port = std::to_string(listener.port());
  for (const char* mode : {"0", "3", "-1", "x"}) {
    const AgentRun run = run_trawlex({"9", "x", "0", "5", "A", "B", mode, port, mode, port});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_LT(run.elapsed.count(), 1000) << "no linger without links";
  }
  EXPECT_TRUE(listener.finish().empty());
}

TEST(TrawlexTest, ARefusedLinkLeavesTheOtherServed) {
  LinkListener open_one;
  uint16_t refused;
  {
    LinkListener closed_one;
    refused = closed_one.port();
  }
  const AgentRun run = run_trawlex({"9", "x", "0", "7", "A", "B", "1", std::to_string(refused), "1",
                               std::to_string(open_one.port())});
  const auto connections = open_one.finish();
  EXPECT_EQ(run.exit_code, 0);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].bytes, info("7", "A", "B", " "));
}

TEST(TrawlexTest, NoArgumentsEndsWithZero) { EXPECT_EQ(run_trawlex({}).exit_code, 0); }

}  // namespace
}  // namespace qv
