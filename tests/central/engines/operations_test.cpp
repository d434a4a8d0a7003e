// The running server as operators watch it, against each engine: /healthz, /readyz and
// /metrics without a signature (on the versions port, or a port of their own), the metrics
// read by Prometheus's parser and moving with the load, and the answers kept in memory, which
// never outlive a report stored by this instance or another one.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "tests/central/engines/engine_fixture.h"
#include "tests/central/link_bytes.h"
#include "tests/support/raw_client.h"

namespace qv::central::test {
namespace {

using namespace std::chrono_literals;

std::string osprel(int n) {
  return "http://www.osprel.example/watch/op" + std::to_string(n) + "/";
}

std::string agent_answer(const std::string& title, const std::vector<PayloadVersion>& versions) {
  return info_message("1", "http://media.example/a.mp4\n" + versions.front().page + "\n") +
         song_message("1", song_payload("The Lanterns", title, versions));
}

using OperationsTest = EngineTest;

TEST_P(OperationsTest, HealthReadinessAndMetricsAnswerUnsignedAndTheCountersFollowTheLoad) {
  ServerUnderTest central(config(1));
  ASSERT_TRUE(central.started());
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{{"/healthz", 200, "alive\n"},
                                         {"/readyz", 200, "ready\n"},
                                         {"/readyz?full", 200, "ready\n"},
                                         {"/healthzz", 404, ""}}) {
    const auto reply = central.get(c.path);
    EXPECT_EQ(reply.status, c.status) << c.path;
    EXPECT_EQ(reply.body, c.body) << c.path;
  }
  const Samples before = central.metrics();
  const std::string engine = GetParam() == Engine::kSqlite ? "sqlite" : "postgresql";
  EXPECT_EQ(sample(before, "quaverly_central_build_info{engine=\"" + engine +
                               "\",schema=\"" + std::to_string(kSchemaVersion) +
                               "\",version=\"0.1.0\"}"),
            1);
  EXPECT_EQ(sample(before, "quaverly_central_ready{}"), 1);

  // The load: three agents' answers (six messages), one refused message, two answered
  // requests, one with a wrong signature, and more health checks (not counted).
  for (int n = 1; n <= 3; ++n) {
    central.send_from("127.0.0." + std::to_string(n + 1),
                      agent_answer("Song " + std::to_string(n), {{"v", osprel(n), 200}}));
  }
  central.send_from("127.0.0.5", "HELLO\x03\x07", 0);
  ASSERT_FALSE(central.wait_for_log(" message_refused port=links client=127.0.0.0/24 "
                                    "address=127.0.0.5 ")
                   .empty());
  EXPECT_EQ(central.ask("The Lanterns", "Song 1").pages, std::vector<std::string>{osprel(1)});
  EXPECT_EQ(central.ask("The Lanterns", "Song 2").pages, std::vector<std::string>{osprel(2)});
  std::string forged = versions_target("The Lanterns", "Song 1", 8);
  forged.replace(forged.size() - 4, 4, "0000");
  EXPECT_EQ(central.get(forged).status, 403);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(central.get("/healthz").status, 200);
  // Not a lookup: only GET.
  httplib::Client client("127.0.0.1", central.server().versions_port());
  const auto posted = client.Post("/readyz", "", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);

  const Samples after = central.metrics();
  auto moved = [&](const std::string& name) { return sample(after, name) - sample(before, name); };
  struct Moved {
    std::string sample;
    double by;
  };
  for (const Moved& m : std::vector<Moved>{
           {"quaverly_central_requests_total{result=\"answered\"}", 2},
           {"quaverly_central_requests_total{result=\"bad_signature\"}", 1},
           {"quaverly_central_requests_total{result=\"not_found\"}", 0},
           {"quaverly_central_request_duration_seconds_count{}", 3},
           {"quaverly_central_messages_total{outcome=\"stored\"}", 6},
           {"quaverly_central_messages_total{outcome=\"refused\"}", 1},
           {"quaverly_central_messages_total{outcome=\"rate_limited\"}", 0},
           {"quaverly_central_messages_total{outcome=\"store_failed\"}", 0},
           {"quaverly_central_database_duration_seconds_count{operation=\"report\"}", 3},
           {"quaverly_central_database_duration_seconds_count{operation=\"lookup\"}", 2},
           {"quaverly_central_database_errors_total{operation=\"lookup\"}", 0}}) {
    EXPECT_EQ(moved(m.sample), m.by) << m.sample;
  }
  EXPECT_GE(sample(after, "quaverly_central_open_connections{port=\"versions\"}"), 1);
  EXPECT_EQ(sample(after, "quaverly_central_database_connections_in_use{role=\"write\"}"), 0);
  EXPECT_GT(sample(after, "quaverly_central_request_duration_seconds_sum{}"), 0);
}

TEST_P(OperationsTest, AnAdminPortTakesTheOperatorsPathsAwayFromTheVersionsPort) {
  ServerOptions options;
  options.admin_listen = "127.0.0.1";
  ServerUnderTest central(config(1), options);
  ASSERT_TRUE(central.started());
  const uint16_t admin = central.server().admin_port();
  ASSERT_NE(admin, 0);
  EXPECT_EQ(central.get("/healthz", admin).status, 200);
  EXPECT_EQ(central.get("/readyz", admin).status, 200);
  EXPECT_EQ(central.get("/metrics", admin).status, 200);
  EXPECT_EQ(central.get("/metrics").status, 404);
  EXPECT_EQ(central.get("/healthz").status, 404);
  // The admin port answers nothing else, a versions request neither.
  EXPECT_EQ(central.get(versions_target("The Lanterns", "Song 1", 8), admin).status, 404);
  EXPECT_EQ(central.ask("The Lanterns", "Song 1").status, 200);
}

TEST_P(OperationsTest, AnAnswerFromMemoryIsNeverOlderThanTheLastReportAndASecond) {
  StoreConfig settings = config(1);
  settings.cache_bytes = 1 << 20;
  ServerUnderTest first(settings);
  ServerUnderTest second(settings);
  ASSERT_TRUE(first.started() && second.started());
  first.send_from("127.0.0.2", agent_answer("Paper Moon Parade", {{"one", osprel(1), 200}}));
  // The first answer comes from the database, the next ones from memory (once the instance
  // hears the others' reports, on PostgreSQL).
  for (ServerUnderTest* instance : {&first, &second}) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!instance->store().gauges().cache_in_use && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(20ms);
    }
  }
  const uint64_t hits = first.store().metrics().cache_hits.value();
  const uint64_t misses = first.store().metrics().cache_misses.value();
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(first.ask("The Lanterns", "Paper Moon Parade").pages,
              std::vector<std::string>{osprel(1)});
  }
  EXPECT_EQ(first.store().metrics().cache_misses.value() - misses, 1u);
  EXPECT_EQ(first.store().metrics().cache_hits.value() - hits, 4u);
  EXPECT_GE(first.store().gauges().cache_entries, 1u);

  // A report stored by this instance: its next answer has it.
  first.send_from("127.0.0.3", agent_answer("Paper Moon Parade", {{"two", osprel(2), 200}}));
  EXPECT_TRUE(first.answered_within("Paper Moon Parade", osprel(2), 0ms));
  // One stored by another instance: within a second.
  second.send_from("127.0.0.4", agent_answer("Paper Moon Parade", {{"three", osprel(3), 200}}));
  const auto seen = first.answered_within("Paper Moon Parade", osprel(3), 3s);
  ASSERT_TRUE(seen) << "the first instance never answered with the second one's report";
  std::printf("the other instance's report was answered after %lld ms\n",
              static_cast<long long>(seen->count()));
  EXPECT_LE(*seen, 1s);
}

// Anyone may ask /readyz: a crowd asking at once does not become a crowd of queries (a check
// of the last quarter second answers, the questions that come while one runs share it).
TEST_P(OperationsTest, ACrowdAskingForReadinessSharesTheDatabasesChecks) {
  ServerUnderTest central(config(1));
  ASSERT_TRUE(central.started());
  const uint64_t before = central.store().gauges().checks;
  constexpr int kAskers = 50;
  constexpr int kQuestions = 20;
  std::atomic<int> ready{0};
  std::vector<std::thread> askers;
  const auto start = std::chrono::steady_clock::now();
  for (int a = 0; a < kAskers; ++a) {
    askers.emplace_back([&, a] {
      // From networks of their own (one network may hold 16 connections).
      const std::string from = "127.0." + std::to_string(a + 1) + ".1";
      qv::test::RawClient client(central.server().versions_port(), from.c_str());
      std::string pipeline;
      for (int q = 0; q < kQuestions; ++q) pipeline += "GET /readyz HTTP/1.1\r\nHost: x\r\n\r\n";
      client.send(pipeline);
      const auto until = std::chrono::steady_clock::now() + 20s;
      size_t answers = 0;
      while (answers < kQuestions && client.receive_some(until)) {
        answers = 0;
        for (size_t at = client.received().find("200 OK"); at != std::string::npos;
             at = client.received().find("200 OK", at + 1)) {
          ++answers;
        }
      }
      ready += static_cast<int>(answers);
    });
  }
  for (std::thread& asker : askers) asker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t checks = central.store().gauges().checks - before;
  std::printf("%d readiness questions answered in %.2f s by %llu checks of the database\n",
              ready.load(), seconds, static_cast<unsigned long long>(checks));
  EXPECT_EQ(ready, kAskers * kQuestions);
  EXPECT_LE(checks, static_cast<uint64_t>(5 * seconds + 6));
}

INSTANTIATE_TEST_SUITE_P(Engines, OperationsTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

}  // namespace
}  // namespace qv::central::test
