// What only PostgreSQL brings: lookups answered by a streaming replica (even while the primary
// is down), a server that rides out a restart of PostgreSQL by itself, losing nothing, and a
// stop while the database is away.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "tests/central/engines/engine_fixture.h"
#include "tests/central/link_bytes.h"
#include "tests/support/raw_client.h"

namespace qv::central::test {
namespace {

using namespace std::chrono_literals;

std::string agent_answer(const std::string& title, const std::string& page) {
  return info_message("1", "http://media.example/a.mp4\n" + page + "\n") +
         song_message("1", song_payload("The Lanterns", title, {{title + " (Official)", page}}));
}

// Asks until the answer names the page, or the time is up; how long it took.
std::optional<std::chrono::milliseconds> answered_within(ServerUnderTest& central,
                                                         const std::string& title,
                                                         const std::string& page,
                                                         std::chrono::milliseconds wait) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < wait) {
    const auto answer = central.ask("The Lanterns", title);
    if (answer.status == 200 && answer.pages == std::vector<std::string>{page}) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

using PostgresTest = EngineTest;

TEST_P(PostgresTest, AStreamingReplicaAnswersTheLookupsEvenWithThePrimaryDown) {
  qv::test::PostgresServer* primary = postgres();
  ASSERT_NE(primary, nullptr);
  qv::test::PostgresServer replica;
  ASSERT_TRUE(replica.start_replica_of(*primary)) << replica.error();
  StoreConfig settings = config(1);
  settings.postgres_read = replica.conninfo(database_);
  ServerUnderTest central(settings);
  ASSERT_TRUE(central.started());
  const std::string page = "http://www.osprel.example/watch/lt01v1os/";
  central.send_from("127.0.0.2", agent_answer("Paper Moon Parade", page));
  ASSERT_TRUE(answered_within(central, "Paper Moon Parade", page, 10s));

  // The lookups go to the replica: with the primary stopped they are still answered.
  ASSERT_TRUE(primary->stop()) << primary->error();
  const auto answer = central.ask("The Lanterns", "Paper Moon Parade");
  const bool restarted = primary->start_again();
  ASSERT_TRUE(restarted) << primary->error();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.pages, std::vector<std::string>{page});
}

TEST_P(PostgresTest, ARestartOfPostgresIsRiddenOutAndLosesNothing) {
  qv::test::PostgresServer* server = postgres();
  ASSERT_NE(server, nullptr);
  ServerUnderTest central(config(1));
  ASSERT_TRUE(central.started());
  const std::string before = "http://www.osprel.example/watch/lt01v1os/";
  const std::string during = "http://www.lunbi.example/videos/lt02v2lu/";
  central.send_from("127.0.0.2", agent_answer("Paper Moon Parade", before));

  ASSERT_TRUE(server->stop()) << server->error();
  // Down: a lookup is refused at once; a song sent now waits for the database.
  EXPECT_EQ(central.ask("The Lanterns", "Paper Moon Parade").status, 503);
  central.send_from("127.0.0.3", agent_answer("Cold Harbour", during), 0);
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(server->start_again()) << server->error();

  const auto back = answered_within(central, "Paper Moon Parade", before, 20s);
  ASSERT_TRUE(back) << "no answer within 20 s of the restart";
  std::printf("answered again %lld ms after PostgreSQL was back\n",
              static_cast<long long>(back->count()));
  EXPECT_TRUE(answered_within(central, "Cold Harbour", during, 20s));
  EXPECT_EQ(central.log_count("not stored"), 0u);
}

// Stopped while the database is away, the server waits for it as long as the stop allows,
// then resets the links whose songs it could not store (their agents can tell) and says so.
TEST_P(PostgresTest, AStopWithTheDatabaseAwayResetsTheLinksNotStored) {
  qv::test::PostgresServer* server = postgres();
  ASSERT_NE(server, nullptr);
  ServerOptions options;
  options.stop_wait = 1500ms;
  ServerUnderTest central(config(1), options);
  ASSERT_TRUE(central.started());
  ASSERT_TRUE(server->stop()) << server->error();
  std::vector<std::unique_ptr<qv::test::RawClient>> agents;
  for (const char* from : {"127.0.2.1", "127.0.3.1"}) {
    agents.push_back(std::make_unique<qv::test::RawClient>(central.server().agent_port(), from));
    ASSERT_TRUE(agents.back()->send(agent_answer(from, "http://www.osprel.example/watch/a/")));
    agents.back()->shutdown_write();
  }
  std::this_thread::sleep_for(300ms);  // read, and waiting for the database
  const StopSummary summary = central.server().stop();
  const bool restarted = server->start_again();
  EXPECT_LT(summary.took, 3s);
  EXPECT_EQ(summary.songs_not_stored, 2u) << summary.line();
  EXPECT_EQ(summary.links_reset, 2u) << summary.line();
  EXPECT_FALSE(central.wait_for_log("stopped in ").empty());
  for (auto& agent : agents) {
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (agent->receive_some(until)) {
    }
    EXPECT_TRUE(agent->closed() && agent->reset());
  }
  ASSERT_TRUE(restarted) << server->error();
}

INSTANTIATE_TEST_SUITE_P(Engines, PostgresTest, ::testing::Values(Engine::kPostgres), engine_name);

}  // namespace
}  // namespace qv::central::test
