// The real central program stopped under load, against SQLite and PostgreSQL: 64 agents from
// networks of their own send songs as fast as the server takes them, each waiting for the
// server's close as its acknowledgement; a SIGHUP changes nothing, a SIGTERM comes in the middle
// of it. The stop takes under
// 10 s and says what it did; after a restart every song whose link the server closed normally
// is there with its versions (a link with a message it did not store is reset, never closed
// normally).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/central/link_bytes.h"
#include "tests/support/central_program.h"
#include "tests/support/postgres_server.h"
#include "tests/support/raw_client.h"

namespace qv::central::test {
namespace {

using namespace std::chrono_literals;
using qv::test::RawClient;
using Clock = std::chrono::steady_clock;

constexpr int kAgents = 64;

std::string title_of(int agent, int n) {
  return "Stop Song " + std::to_string(agent) + "-" + std::to_string(n);
}

std::string page_of(int agent, int n, int v) {
  return "http://www.osprel.example/watch/s" + std::to_string(agent) + "n" + std::to_string(n) +
         "v" + std::to_string(v) + "/";
}

std::string answer_of(int agent, int n) {
  std::vector<PayloadVersion> versions;
  for (int v = 0; v < 3; ++v) versions.push_back({"take", page_of(agent, n, v), 200 + v});
  return info_message("1", "m\n" + versions[0].page + "\n") +
         song_message("1", song_payload("Stop Band", title_of(agent, n), versions));
}

// The number of versions the server answers for a song, on a kept-alive connection.
size_t versions_of(RawClient& desktop, size_t& used, const std::string& title) {
  desktop.send("GET " + versions_target("Stop Band", title, 8) + " HTTP/1.1\r\n\r\n");
  std::string body;
  if (desktop.next_http_answer(used, body, Clock::now() + 5s) != 200) return 0;
  return versions_in_reply(body);
}

enum class Engine { kSqlite, kPostgres };

class StopTest : public ::testing::TestWithParam<Engine> {};

TEST_P(StopTest, EveryLinkClosedNormallyHasItsSongStoredAndTheStopIsQuick) {
  std::vector<std::string> store_flags;
  qv::test::PostgresServer postgres;
  const std::string database =
      ::testing::TempDir() + "/central-stop-" + std::to_string(getpid()) + ".db";
  if (GetParam() == Engine::kPostgres) {
    ASSERT_TRUE(postgres.start()) << postgres.error();
    ASSERT_TRUE(postgres.sql("CREATE DATABASE central")) << postgres.error();
    store_flags = {"--postgres", postgres.conninfo("central")};
  } else {
    store_flags = {"--database", database};
  }
  std::vector<std::string> flags{"--quorum", "1", "--rate", "0"};
  flags.insert(flags.end(), store_flags.begin(), store_flags.end());

  std::mutex mutex;
  std::string stop_line;
  auto program = std::make_unique<qv::test::CentralProgram>([&](const std::string& line) {
    std::lock_guard lock(mutex);
    if (line.find(" stopped_serving ") != std::string::npos) stop_line = line;
  });
  ASSERT_TRUE(program->start(flags)) << program->error();
  const uint16_t links = program->agent_port();
  // SIGHUP does not end it: the agents below find it serving.
  kill(program->pid(), SIGHUP);

  std::mutex songs_mutex;
  std::vector<std::pair<int, int>> acknowledged;
  std::atomic<int> sent{0};
  std::atomic<int> reset{0};
  std::vector<std::thread> agents;
  for (int agent = 0; agent < kAgents; ++agent) {
    agents.emplace_back([&, agent] {
      const std::string source = "127.30." + std::to_string(agent) + ".1";
      for (int n = 0;; ++n) {
        RawClient link(links, source.c_str());
        if (!link.connected() || !link.send(answer_of(agent, n))) return;
        ++sent;
        link.shutdown_write();
        const auto until = Clock::now() + 15s;
        while (link.receive_some(until)) {
        }
        if (link.closed() && !link.reset()) {
          std::lock_guard lock(songs_mutex);
          acknowledged.emplace_back(agent, n);
        } else {
          ++reset;
        }
      }
    });
  }
  std::this_thread::sleep_for(1500ms);
  const Clock::time_point stop_began = Clock::now();
  EXPECT_EQ(program->stop(), 0);
  const auto took = Clock::now() - stop_began;
  for (std::thread& agent : agents) agent.join();
  EXPECT_LT(took, 10s);
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(stop_line.empty());
    std::printf(
        "%d songs sent, %zu acknowledged by a normal close, %d reset; the stop took %lld "
        "ms: %s\n",
        sent.load(), acknowledged.size(), reset.load(),
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
        stop_line.c_str());
  }
  ASSERT_GT(acknowledged.size(), 100u);

  // Again on the same database: every acknowledged song is there, with its three versions.
  program = std::make_unique<qv::test::CentralProgram>();
  ASSERT_TRUE(program->start(flags)) << program->error();
  RawClient desktop(program->versions_port());
  size_t used = 0;
  size_t missing = 0;
  for (const auto& [agent, n] : acknowledged) {
    if (versions_of(desktop, used, title_of(agent, n)) != 3) ++missing;
  }
  EXPECT_EQ(missing, 0u);
  program.reset();
  for (const char* end : {"", "-wal", "-shm"}) std::remove((database + end).c_str());
}

INSTANTIATE_TEST_SUITE_P(Engines, StopTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace qv::central::test
