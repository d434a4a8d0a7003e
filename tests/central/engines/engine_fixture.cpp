/*
 * Gives each engine test a fresh database and a running server on it. For SQLite that is a
 * temporary file; for PostgreSQL it is a new database on one server, which postgres() starts at
 * first use and a global environment stops after the last test. ServerUnderTest builds a SongStore
 * and a CentralServer on those settings and keeps every log line under a mutex. send_from,
 * wait_for_log and answered_within poll that log or the server until a deadline passes. Versions
 * replies are decoded from UTF-16LE, and their JSON objects are read by a regex and
 * percent-decoded.
 */
#include "tests/central/engines/engine_fixture.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <thread>

#include "platform/text/encoding.h"
#include "tests/support/raw_client.h"

namespace qv::central::test {
namespace {

// A function-local static, so the one server outlives every test. config() and another_database()
// dereference it directly, so for PostgreSQL they rely on SetUp having called postgres() first.
std::unique_ptr<qv::test::PostgresServer>& postgres_slot() {
  static std::unique_ptr<qv::test::PostgresServer> server;
  return server;
}

// Stops the program's PostgreSQL after the last test.
class PostgresEnvironment : public ::testing::Environment {
 public:
  // Resetting the slot destroys the shared PostgresServer once, after all tests have run.
  void TearDown() override { postgres_slot().reset(); }
};
// Registers the environment during static initialization; the pointer is kept only so that the
// call runs.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PostgresEnvironment);

// Atomic counter shared by every SetUp, so each test gets its own database name or file even
// within one process.
std::atomic<int> next_database{0};

// Turns %XX escapes into bytes, so "a%2Fb" becomes "a/b". A '%' needs two characters after it; a
// trailing "%2" is copied as it stands.
std::string percent_decoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Used as the parameter suffix of test names, for example Engines/BackupTest.X/SQLite.
std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
}

// Start is tried only once. A failure's reason stays in the static string, so later calls do not
// retry; each of them still fails its test with that first reason and returns null.
qv::test::PostgresServer* postgres() {
  static std::string failure;
  std::unique_ptr<qv::test::PostgresServer>& server = postgres_slot();
  if (!server && failure.empty()) {
    auto started = std::make_unique<qv::test::PostgresServer>();
    if (started->start()) {
      server = std::move(started);
    } else {
      failure = started->error();
    }
  }
  if (!server) ADD_FAILURE() << "PostgreSQL could not be started: " << failure;
  return server.get();
}

// For SQLite the path is, for example, TempDir/central-engine-1234-0.db. It is removed first so a
// file left by an earlier run with the same pid is not reused.
void EngineTest::SetUp() {
  const int n = next_database++;
  if (GetParam() == Engine::kSqlite) {
    database_ = ::testing::TempDir() + "/central-engine-" + std::to_string(getpid()) + "-" +
                std::to_string(n) + ".db";
    std::remove(database_.c_str());
    return;
  }
  qv::test::PostgresServer* server = postgres();
  ASSERT_NE(server, nullptr);
  // The name is set before CREATE DATABASE, so config() reaches it as soon as creation succeeds.
  database_ = "central_" + std::to_string(n);
  ASSERT_TRUE(server->sql("CREATE DATABASE " + database_)) << server->error();
}

StoreConfig EngineTest::another_database(const std::string& name) {
  StoreConfig settings = config(1);
  if (GetParam() == Engine::kSqlite) {
    settings.sqlite_path = database_ + "-" + name;
    std::remove(settings.sqlite_path.c_str());
    other_files_.push_back(settings.sqlite_path);
  } else {
    const std::string database = database_ + "_" + name;
    EXPECT_TRUE(postgres()->sql("CREATE DATABASE " + database)) << postgres()->error();
    settings.postgres = postgres_slot()->conninfo(database);
  }
  return settings;
}

std::vector<SqlRow> EngineTest::sql(const StoreConfig& settings, const std::string& statements) {
  std::string error;
  std::unique_ptr<Database> database = store_database(settings);
  std::unique_ptr<DatabaseConnection> connection = database->connect(Role::kOwner, error);
  if (!connection) {
    ADD_FAILURE() << error;
    return {};
  }
  std::vector<SqlRow> rows;
  std::string_view rest = statements;
  while (!rest.empty()) {
    // find gives npos when there is no ';', and min turns that into rest.size(), so the last piece
    // is taken whole. remove_prefix skips the ';' without overrunning. Example: "A; B;" runs "A"
    // and " B", then rest is empty.
    const size_t end = std::min(rest.find(';'), rest.size());
    const std::string statement(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Pieces holding only spaces and newlines, such as text after a trailing ';', are skipped.
    if (statement.find_first_not_of(" \n") == std::string::npos) continue;
    const auto result = connection->query(statement, {});
    if (!result) {
      ADD_FAILURE() << statement << ": " << connection->error();
      return {};
    }
    // Each statement's rows replace the last, so only the final statement's rows are returned.
    rows = *result;
  }
  return rows;
}

// Also removes SQLite's -wal and -shm side files. PostgreSQL databases are left in place.
void EngineTest::TearDown() {
  for (const std::string& file : other_files_) {
    for (const char* end : {"", "-wal", "-shm"}) std::remove((file + end).c_str());
  }
  if (GetParam() == Engine::kSqlite) {
    for (const char* end : {"", "-wal", "-shm"}) std::remove((database_ + end).c_str());
  }
}

StoreConfig EngineTest::config(int quorum) const {
  StoreConfig config;
  config.quorum = quorum;
  if (GetParam() == Engine::kSqlite) {
    config.sqlite_path = database_;
  } else {
    config.postgres = postgres_slot()->conninfo(database_);
  }
  return config;
}

// Members are initialized in declaration order, so mutex_ and log_ exist before log_sink_ starts
// calling the lambda.
ServerUnderTest::ServerUnderTest(const StoreConfig& config, ServerOptions options, bool may_wait)
    : log_sink_([this](const std::string& line) {
        std::lock_guard lock(mutex_);
        log_.push_back(line);
      }, LogLevel::kDebug) {
  StoreConfig with_log = config;
  with_log.log = &log_sink_;
  store_ = std::make_unique<SongStore>(with_log);
  // On failure the constructor returns with server_ null and started_ false. With may_wait, a
  // store still waiting for its database goes on to start the server.
  if (!store_->ok() && !(may_wait && store_->state() == StoreState::kWaiting)) {
    ADD_FAILURE() << "store: " << store_->error();
    return;
  }
  server_ = std::make_unique<CentralServer>(*store_, log_sink_, std::move(options));
  started_ = server_->start(0, 0);
  if (!started_) ADD_FAILURE() << "server: " << server_->error();
}

ServerUnderTest::~ServerUnderTest() {
  if (server_) server_->stop();
  // The log is printed only when the current test has already failed, to show what the server did.
  if (::testing::Test::HasFailure()) {
    std::lock_guard lock(mutex_);
    for (const std::string& line : log_) std::printf("central: %s\n", line.c_str());
  }
}

void ServerUnderTest::send_from(const std::string& source, const std::string& bytes,
                                int songs_sent) {
  // The count logged before sending is the baseline, so earlier songs do not satisfy the wait.
  const size_t songs = songs_logged();
  size_t sent_songs = 0;
  for (size_t at = bytes.find("SONG 1.0"); at != std::string::npos;
       at = bytes.find("SONG 1.0", at + 1)) {
    ++sent_songs;
  }
  // An explicit count overrides; 0, as used for a refused message, makes the wait end at once.
  if (songs_sent >= 0) sent_songs = static_cast<size_t>(songs_sent);
  {
    qv::test::RawClient agent(server_->agent_port(), source.c_str());
    ASSERT_TRUE(agent.connected()) << source;
    ASSERT_TRUE(agent.send(bytes));
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (songs_logged() < songs + sent_songs && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(songs_logged(), songs + sent_songs) << "the server did not log the songs sent";
}

// Returns the count-th matching line. The do-while checks at least once, even with a zero wait.
std::string ServerUnderTest::wait_for_log(const std::string& text, size_t count,
                                          std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  do {
    {
      std::lock_guard lock(mutex_);
      size_t seen = 0;
      for (const std::string& line : log_) {
        if (line.find(text) != std::string::npos && ++seen == count) return line;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
  return {};
}

size_t ServerUnderTest::songs_logged() {
  // The spaces around each word keep longer event names from matching.
  return log_count(" song_stored ") + log_count(" song_not_stored ");
}

size_t ServerUnderTest::log_count(const std::string& text) {
  std::lock_guard lock(mutex_);
  size_t seen = 0;
  for (const std::string& line : log_) seen += line.find(text) != std::string::npos;
  return seen;
}

ServerUnderTest::Answer ServerUnderTest::ask(const std::string& artist, const std::string& title,
                                             int limit) {
  httplib::Client client("127.0.0.1", server_->versions_port());
  const auto result = client.Get(versions_target(artist, title, limit));
  // No HTTP reply gives an empty Answer with status 0.
  if (!result) return {};
  return read_reply(result->status, result->body);
}

std::optional<std::chrono::milliseconds> ServerUnderTest::answered_within(
    const std::string& title, const std::string& page, std::chrono::milliseconds wait) {
  const auto start = std::chrono::steady_clock::now();
  // Asks at least once, so a 0ms wait still checks the current answer. The result is the time from
  // the first ask.
  do {
    const Answer answer = ask("The Lanterns", title, 64);
    if (answer.status == 200 &&
        std::find(answer.pages.begin(), answer.pages.end(), page) != answer.pages.end()) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() - start < wait);
  return std::nullopt;
}

ServerUnderTest::Reply ServerUnderTest::get(const std::string& path, uint16_t port) {
  // Port 0 means the versions port.
  httplib::Client client("127.0.0.1", port ? port : server_->versions_port());
  client.set_read_timeout(5, 0);
  const auto result = client.Get(path);
  if (!result) return {};
  return {result->status, result->body};
}

Samples ServerUnderTest::metrics(uint16_t port) {
  const Reply reply = get("/metrics", port);
  EXPECT_EQ(reply.status, 200);
  std::string error;
  const std::optional<Samples> samples = parse_metrics(reply.body, error);
  EXPECT_TRUE(samples) << error;
  return samples.value_or(Samples{});
}

std::optional<std::u16string> ServerUnderTest::ask_target(const std::string& target) {
  qv::test::RawClient desktop(server_->versions_port());
  if (!desktop.send(
          "GET " + target +
          " HTTP/1.1\r\nHost: central.quaverly.example:3001\r\nConnection: close\r\n\r\n")) {
    return std::nullopt;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Reads until receive_some returns false, at connection close or the 10 s deadline.
  while (desktop.receive_some(until)) {
  }
  const std::string& reply = desktop.received();
  const size_t body = reply.find("\r\n\r\n");
  // Anything but a 200 status line, or a reply with no header end, gives nothing.
  if (!reply.starts_with("HTTP/1.1 200 ") || body == std::string::npos) return std::nullopt;
  return text::from_utf16le(reply.substr(body + 4));
}

ServerUnderTest::Answer read_reply(int status, const std::string& utf16le) {
  ServerUnderTest::Answer answer;
  answer.status = status;
  const std::string reply = text::utf16_to_utf8(text::from_utf16le(utf16le));
  // Expects the keys in the order title, url, duration. A value holding a quote does not match and
  // is skipped. The duration stays as text.
  static const std::regex object(
      "\\{\"title\":\"([^\"]*)\",\"url\":\"([^\"]*)\",\"duration\":\"([^\"]*)\"\\}");
  for (auto it = std::sregex_iterator(reply.begin(), reply.end(), object);
       it != std::sregex_iterator(); ++it) {
    answer.titles.push_back(percent_decoded((*it)[1]));
    answer.pages.push_back(percent_decoded((*it)[2]));
    answer.seconds.push_back((*it)[3]);
  }
  return answer;
}

}  // namespace qv::central::test
