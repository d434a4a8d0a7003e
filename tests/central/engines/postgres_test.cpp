// What only PostgreSQL brings: lookups answered by a streaming replica (even while the primary
// is down), a server that rides out a restart of PostgreSQL by itself, losing nothing, and a
// stop while the database is away.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "central/store/schema.h"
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

using PostgresTest = EngineTest;

// A song put into the primary behind the servers' backs (none of them heard of it).
void insert_quietly(qv::test::PostgresServer& server, const std::string& database,
                    const std::string& title, const std::string& page) {
  std::string ignored;
  const std::string key = "the lanterns  " + title;
  ASSERT_TRUE(server.sql("INSERT INTO songs(key, artist, title) VALUES ('" + key +
                             "', 'The Lanterns', '" + title +
                             "'); INSERT INTO versions(song, page, title, seconds, reporters, "
                             "top_reporters, last_report) SELECT id, '" +
                             page + "', '" + title + "', 200, 1, 0, 1 FROM songs WHERE key = '" +
                             key + "'",
                         &ignored, database))
      << server.error();
}

// The replica through its life: it takes the lookups (even with the primary down); stopped, it
// is left for the primary (no lookup fails) and taken back when it returns; paused, a song
// reported through the server is answered at once (the primary has it), and once it lags more
// than allowed everything is looked up on the primary until it catches up. Each change is
// logged once.
TEST_P(PostgresTest, AReplicaThatFailsOrLagsIsLeftForThePrimaryUntilItIsWellAgain) {
  qv::test::PostgresServer* primary = postgres();
  ASSERT_NE(primary, nullptr);
  qv::test::PostgresServer replica;
  ASSERT_TRUE(replica.start_replica_of(*primary)) << replica.error();
  StoreConfig settings = config(1);
  settings.postgres_read = replica.conninfo(database_);
  settings.replica_max_lag = 1s;
  ServerUnderTest central(settings);
  ASSERT_TRUE(central.started());
  // (Until it has replayed the schema the replica is not used: the count starts when it is.)
  ASSERT_FALSE(central.wait_for_log(" replica_in_use ").empty());
  const size_t left_before = central.log_count(" replica_left ");
  const size_t in_use_before = central.log_count(" replica_in_use ");
  const std::string page = "http://www.osprel.example/watch/lt01v1os/";
  central.send_from("127.0.0.2", agent_answer("Paper Moon Parade", page));
  ASSERT_TRUE(central.answered_within("Paper Moon Parade", page, 10s));

  // With the primary stopped the replica still answers.
  ASSERT_TRUE(primary->stop()) << primary->error();
  const auto answer = central.ask("The Lanterns", "Paper Moon Parade");
  const bool restarted = primary->start_again();
  ASSERT_TRUE(restarted) << primary->error();
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.pages, std::vector<std::string>{page});
  while (central.get("/readyz").status != 200) std::this_thread::sleep_for(50ms);
  const size_t failed_before = central.log_count(" store_failed kind=lookup");

  // The replica stopped: every lookup is answered by the primary.
  ASSERT_TRUE(replica.stop()) << replica.error();
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    const auto during = central.ask("The Lanterns", "Paper Moon Parade");
    answered += during.status == 200 && during.pages == std::vector<std::string>{page};
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(answered, 20);
  EXPECT_EQ(central.log_count(" replica_left "), left_before + 1);
  ASSERT_TRUE(replica.start_again()) << replica.error();
  EXPECT_FALSE(central.wait_for_log(" replica_in_use ", in_use_before + 1, 10s).empty());

  // Paused: a song reported through the server is answered by the primary at once.
  std::string ignored;
  ASSERT_TRUE(replica.sql("SELECT pg_wal_replay_pause()", &ignored, database_)) << replica.error();
  const std::string fresh = "http://www.lunbi.example/videos/lt02v2lu/";
  central.send_from("127.0.0.3", agent_answer("Cold Harbour", fresh));
  EXPECT_TRUE(central.answered_within("Cold Harbour", fresh, 0ms));
  // One that reached the primary some other way is answered once the replica lags too much.
  insert_quietly(*primary, database_, "quiet", "http://www.osprel.example/watch/q/");
  EXPECT_FALSE(central.wait_for_log(" replica_left ", left_before + 2, 10s).empty());
  EXPECT_TRUE(central.answered_within("Quiet", "http://www.osprel.example/watch/q/", 3s));
  ASSERT_TRUE(replica.sql("SELECT pg_wal_replay_resume()", &ignored, database_));
  EXPECT_FALSE(central.wait_for_log(" replica_in_use ", in_use_before + 2, 10s).empty());
  EXPECT_EQ(central.log_count(" replica_left "), left_before + 2);
  EXPECT_EQ(central.log_count(" replica_in_use "), in_use_before + 2);
  EXPECT_EQ(central.log_count(" store_failed kind=lookup"), failed_before);
}

// A replica named wrongly (no such database) never fails a lookup: the primary answers.
TEST_P(PostgresTest, AWrongReplicaIsLeftForThePrimary) {
  qv::test::PostgresServer* primary = postgres();
  ASSERT_NE(primary, nullptr);
  StoreConfig settings = config(1);
  settings.postgres_read = primary->conninfo("no_such_database");
  ServerUnderTest central(settings);
  ASSERT_TRUE(central.started());
  const std::string page = "http://www.osprel.example/watch/lt01v1os/";
  insert_quietly(*primary, database_, "paper moon parade", page);
  for (int i = 0; i < 5; ++i) {
    const auto answer = central.ask("The Lanterns", "Paper Moon Parade");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.pages, std::vector<std::string>{page});
  }
  EXPECT_FALSE(central.wait_for_log(" replica_left ").empty());
  EXPECT_EQ(central.log_count(" replica_left "), 1u);
  EXPECT_EQ(central.log_count(" replica_in_use "), 0u);
}

// Started while PostgreSQL is down: alive, not ready (with the reason), lookups refused; ready
// as soon as PostgreSQL answers, without a restart.
TEST_P(PostgresTest, ItStartsWhilePostgresIsDownAndIsReadyOnceItAnswers) {
  qv::test::PostgresServer* server = postgres();
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(server->stop()) << server->error();
  ServerUnderTest central(config(1), {}, true);
  EXPECT_EQ(central.store().state(), StoreState::kWaiting);
  ASSERT_TRUE(central.started());
  EXPECT_EQ(central.get("/healthz").status, 200);
  const auto waiting = central.get("/readyz");
  EXPECT_EQ(waiting.status, 503);
  EXPECT_NE(waiting.body.find("not ready: "), std::string::npos) << waiting.body;
  // A crowd of lookups meanwhile: each refused at once, the failure logged once a second.
  const auto crowd = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(central.ask("The Lanterns", "Paper Moon Parade").status, 503);
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - crowd)
                           .count();
  EXPECT_LE(central.log_count(" store_failed kind=lookup "), static_cast<size_t>(seconds + 2));
  EXPECT_EQ(sample(central.metrics(), "quaverly_central_ready{}"), 0);
  ASSERT_TRUE(server->start_again()) << server->error();
  const auto back = std::chrono::steady_clock::now();
  int status = 0;
  while (status != 200 && std::chrono::steady_clock::now() - back < 10s) {
    status = central.get("/readyz").status;
    if (status != 200) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 200);
  std::printf("ready %lld ms after PostgreSQL was back\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - back)
                                         .count()));
  EXPECT_EQ(central.log_count(" database_unavailable "), 1u);
  EXPECT_EQ(central.log_count(" database_ready "), 1u);
  const std::string page = "http://www.osprel.example/watch/lt01v1os/";
  central.send_from("127.0.0.2", agent_answer("Paper Moon Parade", page));
  EXPECT_TRUE(central.answered_within("Paper Moon Parade", page, 0ms));
}

// The listener of other instances' reports, cut off: answers are not served from memory until
// it listens again, and then every answer kept is gone.
TEST_P(PostgresTest, AListenerThatListensAgainDropsEveryAnswerKept) {
  qv::test::PostgresServer* server = postgres();
  ASSERT_NE(server, nullptr);
  StoreConfig settings = config(1);
  settings.cache_bytes = 1 << 20;
  ServerUnderTest central(settings);
  ASSERT_TRUE(central.started());
  for (int n = 1; n <= 5; ++n) {
    central.send_from("127.0.0.2", agent_answer("Song " + std::to_string(n),
                                                "http://www.osprel.example/watch/s" +
                                                    std::to_string(n) + "/"));
  }
  // (Answers are kept once the listener hears the channel.)
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!central.store().gauges().cache_in_use && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(central.ask("The Lanterns", "Song " + std::to_string(n)).status, 200);
  }
  EXPECT_EQ(central.store().gauges().cache_entries, 5u);
  std::string ended;
  ASSERT_TRUE(server->sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                          "application_name = 'quaverly-central listener' AND datname = '" +
                              database_ + "'",
                          &ended))
      << server->error();
  EXPECT_EQ(ended, "1\n");
  EXPECT_FALSE(central.wait_for_log(" changes_heard_again").empty());
  EXPECT_EQ(central.store().gauges().cache_entries, 0u);
  EXPECT_TRUE(central.store().gauges().cache_in_use);
  EXPECT_EQ(central.log_count(" changes_unheard "), 1u);
}

// The server needs only data rights: the owner makes the schema with `central migrate`, a role
// that may only read and write the tables runs the server.
TEST_P(PostgresTest, ARoleWithDataRightsOnlyRunsTheServerOnceTheOwnerMigrated) {
  qv::test::PostgresServer* server = postgres();
  ASSERT_NE(server, nullptr);
  std::string ignored;
  server->sql("DROP ROLE IF EXISTS central_runtime", &ignored);
  ASSERT_TRUE(server->sql("CREATE ROLE central_runtime LOGIN", &ignored)) << server->error();
  const std::string runtime = server->conninfo(database_) + " user=central_runtime";
  // Before the migration: the runtime role cannot make the schema, and says what to do.
  {
    StoreConfig settings = config(1);
    settings.postgres = runtime;
    SongStore store(settings);
    EXPECT_EQ(store.state(), StoreState::kWaiting);
    EXPECT_NE(store.error().find("central migrate"), std::string::npos) << store.error();
  }
  StoreConfig owner = config(1);
  std::string done;
  std::string error;
  ASSERT_TRUE(migrate_database(*store_database(owner), MigrationRules{}, done, error)) << error;
  EXPECT_EQ(done, "created at version " + std::to_string(kSchemaVersion));
  ASSERT_TRUE(server->sql("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public "
                          "TO central_runtime",
                          &ignored, database_))
      << server->error();
  StoreConfig settings = config(1);
  settings.postgres = runtime;
  settings.cache_bytes = 1 << 20;
  ServerUnderTest central(settings);
  ASSERT_TRUE(central.started());
  const std::string page = "http://www.osprel.example/watch/lt01v1os/";
  central.send_from("127.0.0.2", agent_answer("Paper Moon Parade", page));
  EXPECT_TRUE(central.answered_within("Paper Moon Parade", page, 0ms));
  EXPECT_EQ(central.get("/readyz").status, 200);
  EXPECT_EQ(central.log_count(" store_failed "), 0u);
  ASSERT_TRUE(migrate_database(*store_database(owner), MigrationRules{}, done, error)) << error;
  EXPECT_EQ(done, "already at version " + std::to_string(kSchemaVersion));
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

  const auto back = central.answered_within("Paper Moon Parade", before, 20s);
  ASSERT_TRUE(back) << "no answer within 20 s of the restart";
  std::printf("answered again %lld ms after PostgreSQL was back\n",
              static_cast<long long>(back->count()));
  EXPECT_TRUE(central.answered_within("Cold Harbour", during, 20s));
  EXPECT_EQ(central.log_count(" song_not_stored "), 0u);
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

// One instance at a time forgets old songs: while another holds the advisory lock, this one
// leaves them; once it is free, they go.
TEST_P(PostgresTest, OneInstanceAtATimeForgetsOldSongs) {
  StoreConfig settings = config(1);
  settings.forget_after_days = 30;
  settings.keeping.first_forget = 0ms;
  settings.keeping.forget_every = 200ms;
  std::string error;
  std::unique_ptr<Database> database = store_database(settings);
  std::unique_ptr<DatabaseConnection> other = database->connect(Role::kOwner, error);
  ASSERT_TRUE(other) << error;
  {
    SongStore writer(settings);
    ASSERT_TRUE(writer.report(Report{{u"the lanterns  old", u"The Lanterns", u"Old",
                                      {{u"Old", u"http://www.osprel.example/watch/o/", 200}}},
                                     "192.0.2.0/24",
                                     {}}));
  }
  ASSERT_TRUE(other->query("UPDATE songs SET reported_day = 1, asked_day = 1", {}));
  ASSERT_TRUE(other->query("SELECT pg_advisory_lock(51937022)", {}));
  ServerUnderTest central(settings);
  ASSERT_TRUE(central.started());
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(central.store().song_count(), 1);
  ASSERT_TRUE(other->query("SELECT pg_advisory_unlock(51937022)", {}));
  EXPECT_FALSE(central.wait_for_log(" songs_forgotten songs=1 ", 1, 5s).empty());
  EXPECT_EQ(central.store().song_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, PostgresTest, ::testing::Values(Engine::kPostgres), engine_name);

}  // namespace
}  // namespace qv::central::test
