// What only PostgreSQL brings: lookups answered by a streaming replica (even while the primary
// is down), and a server that rides out a restart of PostgreSQL by itself, losing nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "tests/central/engines/engine_fixture.h"
#include "tests/central/link_bytes.h"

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

INSTANTIATE_TEST_SUITE_P(Engines, PostgresTest, ::testing::Values(Engine::kPostgres), engine_name);

}  // namespace
}  // namespace qv::central::test
