// What the central server's engine tests share: the engines (SQLite in a file, and a real
// PostgreSQL started once for the whole test program), a fresh database per test, agents that
// send from a loop-back address of their own, and signed versions requests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "central/central_server.h"
#include "central/store/song_store.h"
#include "tests/central/link_bytes.h"
#include "tests/central/prometheus_text.h"
#include "tests/support/postgres_server.h"

namespace qv::central::test {

enum class Engine { kSqlite, kPostgres };

std::string engine_name(const ::testing::TestParamInfo<Engine>& info);

// The PostgreSQL server of this test program, started at its first use; the test fails with the
// reason when it cannot start.
qv::test::PostgresServer* postgres();

// A fresh database of the engine for one test, and the store settings that reach it.
class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override;
  void TearDown() override;

  StoreConfig config(int quorum) const;
  // Another fresh database of the engine (removed at the end), and the settings that reach it.
  StoreConfig another_database(const std::string& name);
  // Runs statements (parted by ";") on the database of the settings as its owner; the last
  // one's rows (the test fails when one fails).
  std::vector<SqlRow> sql(const StoreConfig& settings, const std::string& statements);
  std::vector<SqlRow> sql(const std::string& statements) { return sql(config(1), statements); }
  // A second view of the same database: everything stored, quorum 1, to see what was kept.
  std::unique_ptr<SongStore> everything() const { return std::make_unique<SongStore>(config(1)); }

  std::string database_;  // PostgreSQL: the database's name; SQLite: the file
  std::vector<std::string> other_files_;
};

// A server on free ports with its log kept, and the agents' and desktops' ends of it.
class ServerUnderTest {
 public:
  // may_wait: a store whose database cannot be reached yet is no failure.
  ServerUnderTest(const StoreConfig& config, ServerOptions options = {}, bool may_wait = false);
  ~ServerUnderTest();

  bool started() const { return started_; }
  SongStore& store() { return *store_; }
  CentralServer& server() { return *server_; }

  // Sends bytes to the agent port from a loop-back address, closes, and waits until the
  // server has logged the songs it stored (songs; by default one per "SONG 1.0" sent).
  void send_from(const std::string& source, const std::string& bytes, int songs = -1);
  // Waits until a log line holds text (at least count of them); the line, or "".
  std::string wait_for_log(const std::string& text, size_t count = 1,
                           std::chrono::milliseconds wait = std::chrono::seconds(10));
  size_t log_count(const std::string& text);
  // Lines of songs stored or not stored (one per "SONG 1.0" that reached the store).
  size_t songs_logged();

  // A signed versions request; the status and the pages of the reply in order.
  struct Answer {
    int status = 0;
    std::vector<std::string> pages;
    std::vector<std::string> titles;
    std::vector<std::string> seconds;
  };
  Answer ask(const std::string& artist, const std::string& title, int limit = 8);
  // Asks for a song of "The Lanterns" (at least once) until its answer holds the page: how
  // long that took, nothing when it did not within the time.
  std::optional<std::chrono::milliseconds> answered_within(const std::string& title,
                                                           const std::string& page,
                                                           std::chrono::milliseconds wait);
  // A request for exactly this target (its bytes as the desktop program's HTTP client sends
  // them); the reply's body as UTF-16 text, or nothing when no answer came.
  std::optional<std::u16string> ask_target(const std::string& target);

  // A GET of the path on the port (the versions port by default): its status and body; status
  // 0 when no answer came.
  struct Reply {
    int status = 0;
    std::string body;
  };
  Reply get(const std::string& path, uint16_t port = 0);
  // /metrics read by the Prometheus parser (the test fails when it refuses it).
  Samples metrics(uint16_t port = 0);

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
  Log log_sink_;  // every line, kept in log_
  std::unique_ptr<SongStore> store_;
  std::unique_ptr<CentralServer> server_;
  bool started_ = false;
};

// The pages, titles and seconds of a versions reply as the desktop reads it (UTF-16).
ServerUnderTest::Answer read_reply(int status, const std::string& utf16le);

}  // namespace qv::central::test
