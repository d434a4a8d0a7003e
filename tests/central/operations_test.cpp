// What the central server gives its operators, without a database: its log lines (both
// formats, the levels, failures once a second, peer bytes escaped), the metrics text, the
// answers kept in memory (bounded, never kept past a report stored meanwhile), and its settings
// from the configuration file, the environment and the flags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "central/command_line.h"
#include "central/log.h"
#include "central/metrics.h"
#include "central/operations.h"
#include "central/store/answer_cache.h"

namespace qv::central {
namespace {

using namespace std::chrono_literals;

// Both formats get the same time, level, event and fields. Text quotes a value only when it holds
// spaces or quotes, or is empty. Control and direction-changing characters become \x{..} and
// backslashes are doubled. JSON carries that escaped text as a JSON string, so its backslashes are
// doubled again.
TEST(LogTest, EachFormatWritesTimeLevelEventAndFieldsWithPeerBytesEscaped) {
  // 2026-05-04 10:11:12.345 UTC
  const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1777889472345));
  // The fields mix strings, a double and an int: JSON writes the numbers bare
  // ("latency_ms":0.42,"kept":3) and quotes every string.
  const LogField fields[] = {{"client", "198.51.100.0/24"},
                             {"latency_ms", 0.42},
                             {"kept", 3},
                             {"song", "the \"lanterns\"  a=b"},
                             {"peer", std::string("x\x1b[31m\\\xe2\x80\xae")},
                             {"empty", ""}};
  struct Case {
    LogFormat format;
    std::string line;
  };
  // Worked example for the peer bytes x, ESC, [31m, backslash, U+202E. Text gives
  // x\x{1B}[31m\\\x{202E}, and JSON gives that same text with each backslash doubled once more.
  const Case cases[] = {
      {LogFormat::kText,
       "2026-05-04T10:11:12.345Z info request client=198.51.100.0/24 latency_ms=0.42 kept=3 "
       "song=\"the \\\"lanterns\\\"  a=b\" peer=x\\x{1B}[31m\\\\\\x{202E} empty=\"\""},
      {LogFormat::kJson,
       "{\"time\":\"2026-05-04T10:11:12.345Z\",\"level\":\"info\",\"event\":\"request\","
       "\"client\":\"198.51.100.0/24\",\"latency_ms\":0.42,\"kept\":3,"
       "\"song\":\"the \\\"lanterns\\\"  a=b\",\"peer\":\"x\\\\x{1B}[31m\\\\\\\\\\\\x{202E}\","
       "\"empty\":\"\"}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_line(c.format, time, LogLevel::kInfo, "request", fields), c.line);
  }
}

// A Log with threshold warn passes only warn and error lines to its sink. failure() writes the
// first failure of each event and kind at once. It only counts later ones until a second has
// passed.
TEST(LogTest, LinesBelowTheLevelAreNotWrittenAndFailuresComeOnceASecondPerKind) {
  std::vector<std::string> lines;
  // The sink receives each finished line; it captures the local vector by reference, which
  // outlives the log here.
  Log log([&lines](const std::string& line) { lines.push_back(line); }, LogLevel::kWarn);
  log.write(LogLevel::kDebug, "request");
  log.write(LogLevel::kInfo, "summary");
  log.write(LogLevel::kWarn, "replica_left");
  log.write(LogLevel::kError, "cannot_start");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" warn replica_left"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" error cannot_start"), std::string::npos) << lines[1];
  EXPECT_FALSE(log.enabled(LogLevel::kInfo));
  log.set_level(LogLevel::kDebug);
  EXPECT_TRUE(log.enabled(LogLevel::kDebug));

  lines.clear();
  // A database that went away: a thousand failed lookups and reports in a moment.
  for (int i = 0; i < 1000; ++i) {
    log.failure(LogLevel::kError, "store_failed", "lookup", "connection refused");
    log.failure(LogLevel::kError, "store_failed", "report", "connection refused");
  }
  // 2000 failure calls give two lines, one for each kind (lookup and report). The other 1998 calls
  // are only counted.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("store_failed kind=lookup reason=\"connection refused\""),
            std::string::npos)
      << lines[0];
  // Waiting past one second lets the next lookup failure be written again rather than counted.
  std::this_thread::sleep_for(1100ms);
  log.failure(LogLevel::kError, "store_failed", "lookup", "connection refused");
  ASSERT_EQ(lines.size(), 3u);
  // Of the 1000 lookup failures, the first was written and 999 were held back. The next written
  // line reports those 999.
  EXPECT_NE(lines[2].find(" repeated=999"), std::string::npos) << lines[2];
  // Unknown names give an empty result rather than a level or format.
  EXPECT_EQ(read_log_level("warn"), LogLevel::kWarn);
  EXPECT_FALSE(read_log_level("verbose"));
  EXPECT_EQ(read_log_format("json"), LogFormat::kJson);
}

TEST(MetricsTest, TheTextFormatHasHelpTypeLabelsAndCumulativeBuckets) {
  Histogram latency;
  // Worked buckets: 0.0001 and 0.0004 are under 0.0005 (2), 0.003 adds one under 0.005 (3), 0.2
  // under 10 (4), 30 only under +Inf (5).
  for (double seconds : {0.0001, 0.0004, 0.003, 0.2, 30.0}) latency.observe(seconds);
  MetricsText text;
  text.family("x_requests_total", "counter", "Requests.");
  text.sample("x_requests_total", {{"result", "a\"b\\c\nd"}}, 7);
  text.family("x_seconds", "histogram", "Time.");
  text.histogram("x_seconds", {{"operation", "lookup"}}, latency.snapshot());
  const std::string& out = text.text();
  for (const char* line :
       {"# HELP x_requests_total Requests.\n# TYPE x_requests_total counter\n",
        "x_requests_total{result=\"a\\\"b\\\\c\\nd\"} 7\n",
        "x_seconds_bucket{operation=\"lookup\",le=\"0.0005\"} 2\n",
        "x_seconds_bucket{operation=\"lookup\",le=\"0.005\"} 3\n",
        "x_seconds_bucket{operation=\"lookup\",le=\"10\"} 4\n",
        "x_seconds_bucket{operation=\"lookup\",le=\"+Inf\"} 5\n",
        "x_seconds_count{operation=\"lookup\"} 5\n"}) {
    // Each expected line is looked for as a substring. Buckets between those listed may appear
    // without failing the test.
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  }
  // The sum is 0.0001 + 0.0004 + 0.003 + 0.2 + 30 = 30.2035.
  EXPECT_NE(out.find("x_seconds_sum{operation=\"lookup\"} 30.2035"), std::string::npos) << out;
  // A query string after the path still matches ("/readyz?verbose"), but a longer path
  // ("/metricsx") does not.
  for (const auto& [target, path] : std::vector<std::pair<std::string, OperationsPath>>{
           {"/healthz", OperationsPath::kHealth},
           {"/readyz?verbose", OperationsPath::kReady},
           {"/metrics", OperationsPath::kMetrics},
           {"/metricsx", OperationsPath::kNone},
           {"/?getversions=8", OperationsPath::kNone}}) {
    EXPECT_EQ(operations_path(target), path) << target;
  }
}

// An answer of objects * bytes_each bytes: answer_of(3, 200) is 600 bytes.
std::string answer_of(size_t objects, size_t bytes_each) {
  return std::string(objects * bytes_each, 'v');
}

// find returns whether the key is held; the callback that would read the bytes does nothing.
bool kept(AnswerCache& cache, const CacheKey& key) {
  return cache.find(key, [](std::string_view) {});
}

// The room is 262144 bytes, and 2000 answers of 600 bytes need about 1.2 MB, so entries must be
// dropped. Re-reading the first key after every keep keeps it the most recently used.
TEST(AnswerCacheTest, ItKeepsWithinItsRoomAndDropsTheLeastRecentlyUsed) {
  AnswerCache cache(256 * 1024);
  std::vector<CacheKey> keys;
  for (int i = 0; i < 2000; ++i) {
    keys.push_back(cache_key("artist " + std::to_string(i) + "  title"));
    // The ticket is taken right before keep, with no drop between, so the answer is accepted.
    cache.keep(keys.back(), cache.ticket(keys.back()), answer_of(3, 200));
    // The first one is asked again and again: it stays.
    ASSERT_TRUE(kept(cache, keys.front()));
  }
  EXPECT_LE(cache.bytes(), 256u * 1024);
  // At 600 answer bytes apiece the room holds at most 436 entries. These bounds leave room for
  // each entry's own bookkeeping.
  EXPECT_GT(cache.entries(), 200u);
  EXPECT_LT(cache.entries(), 2000u);
  EXPECT_TRUE(kept(cache, keys.back()));
  // keys[1] was never read again after being kept, so it is the least recently used and goes
  // first.
  EXPECT_FALSE(kept(cache, keys[1]));
  // Every answer kept is found, with its bytes (the table's moves on removal lose none).
  size_t found = 0;
  for (const CacheKey& key : keys) {
    cache.find(key, [&found](std::string_view packed) {
      found += packed == answer_of(3, 200);
    });
  }
  // Each entry still held matched the 600 bytes it was kept with.
  EXPECT_EQ(found, cache.entries());
  // An answer larger than a share of the room is not kept at all.
  const CacheKey huge = cache_key("huge");
  // 64 * 8000 = 512000 bytes, about twice the whole room.
  cache.keep(huge, cache.ticket(huge), answer_of(64, 8000));
  EXPECT_FALSE(kept(cache, huge));
  // Nothing is kept by a cache of no room; everything goes on drop_all.
  AnswerCache none(0);
  none.keep(keys[0], none.ticket(keys[0]), answer_of(1, 10));
  EXPECT_FALSE(kept(none, keys[0]));
  cache.drop_all();
  EXPECT_EQ(cache.entries(), 0u);
  EXPECT_FALSE(kept(cache, keys.front()));
  // A key prints as 32 hex characters and reads back to the same key. Text of the wrong shape, or
  // with a non-hex letter such as G, gives an empty result.
  EXPECT_EQ(cache_key_hex(keys[5]).size(), 32u);
  EXPECT_EQ(read_cache_key_hex(cache_key_hex(keys[5])), keys[5]);
  EXPECT_FALSE(read_cache_key_hex("not a key"));
  EXPECT_FALSE(read_cache_key_hex(std::string(32, 'G')));
}

// A lookup takes a ticket before reading and offers its answer to keep afterwards. keep refuses
// the answer when that song's key, or every key, was dropped after the ticket. Dropping a
// different key leaves the ticket good.
TEST(AnswerCacheTest, AnAnswerReadBeforeAReportIsNeverKeptAfterIt) {
  AnswerCache cache(1 << 20);
  const CacheKey song = cache_key("the lanterns  paper moon parade");
  const CacheKey other = cache_key("the lanterns  cold harbour");
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    bool kept;
  };
  const Case cases[] = {
      {"nothing stored meanwhile", [] {}, true},
      {"the song stored meanwhile", [&] { cache.drop(song); }, false},
      {"every answer dropped meanwhile", [&] { cache.drop_all(); }, false},
      {"another song stored meanwhile", [&] { cache.drop(other); }, true},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty cache, so no answer from the previous case counts.
    cache.drop_all();
    const AnswerCache::Ticket ticket = cache.ticket(song);  // the lookup begins
    c.meanwhile();
    cache.keep(song, ticket, answer_of(1, 10));  // and ends with the older answer
    EXPECT_EQ(kept(cache, song), c.kept) << c.what;
  }
  // drop also notes when the key was dropped; dropped_within asks whether that happened within the
  // given span.
  cache.keep(song, cache.ticket(song), answer_of(1, 10));
  cache.drop(song);
  EXPECT_FALSE(kept(cache, song));
  EXPECT_TRUE(cache.dropped_within(song, 1s));
  EXPECT_FALSE(cache.dropped_within(cache_key("never stored"), 1s));
  // 60 ms is past the 50 ms span, so the earlier drop no longer counts.
  std::this_thread::sleep_for(60ms);
  EXPECT_FALSE(cache.dropped_within(song, 50ms));

  // Past its greatest age an answer is read again.
  AnswerCache young(1 << 20, 50ms);
  // A cache whose second argument is a greatest age of 50 ms.
  young.keep(song, young.ticket(song), answer_of(1, 10));
  EXPECT_TRUE(kept(young, song));
  std::this_thread::sleep_for(60ms);
  // Once past 50 ms the find fails, and the entry is no longer counted.
  EXPECT_FALSE(kept(young, song));
  EXPECT_EQ(young.entries(), 0u);
}

// A configuration file in a temporary folder, removed at the end.
class ConfigFile {
 public:
  // The process id and a running count make each path distinct. This holds both for several files
  // within one test and for test processes running side by side.
  explicit ConfigFile(const std::string& text)
      : path_(::testing::TempDir() + "/central-" + std::to_string(getpid()) + "-" +
              std::to_string(next_++) + ".conf") {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before read_settings opens it.
    std::ofstream(path_) << text;
  }
  // The file is removed when the object goes out of scope; a failed removal is ignored.
  ~ConfigFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  static inline int next_ = 0;
  std::string path_;
};

TEST(SettingsTest, TheFileTheEnvironmentAndTheFlagsEachWinOverTheOneBefore) {
  // This file exercises the reader: a comment line, spaces around a name and value, a quoted value
  // with spaces, a list separated by commas, and a blank line.
  const ConfigFile file(
      "# the central server\n"
      "rate = 30\n"
      "quorum = 3\n"
      "  log-level = warn  \n"
      "postgres = \"host=/run/postgresql dbname=quaverly\"\n"
      "postgres-password = s3cret\n"
      "trusted-proxies = 10.0.0.0/8, 192.0.2.7\n"
      "\n"
      "admin-listen = [::1]:9100\n");
  std::string error;
  // The arguments come without a program name, and the environment as NAME=VALUE strings;
  // unrelated ones such as PATH are ignored. The last argument is the configuration file path.
  const auto settings =
      read_settings({"--rate", "10", "--listen", "0.0.0.0"},
                    {"QUAVERLY_CENTRAL_RATE=20", "QUAVERLY_CENTRAL_QUORUM=4", "PATH=/bin",
                     "QUAVERLY_CENTRAL_CACHE_MB=8"},
                    error, file.path());
  ASSERT_TRUE(settings) << error;
  // Worked order: the file says 30, the environment 20 and the flag 10, so the flag's 10 wins.
  EXPECT_EQ(settings->server.rate, 10);    // flag over environment over file
  EXPECT_EQ(settings->store.quorum, 4);    // environment over file
  EXPECT_EQ(settings->log_level, LogLevel::kWarn);  // file
  EXPECT_EQ(settings->store.postgres, "host=/run/postgresql dbname=quaverly");
  EXPECT_EQ(settings->store.postgres_password, "s3cret");
  ASSERT_EQ(settings->server.trusted_proxies.size(), 2u);
  // A bare address becomes a one-address range, /32.
  EXPECT_EQ(settings->server.trusted_proxies[1].text(), "192.0.2.7/32");
  // "[::1]:9100" splits into the bracketed host and the port.
  EXPECT_EQ(settings->server.admin_listen, "::1");
  EXPECT_EQ(settings->server.admin_port, 9100);
  // The environment's 8 megabytes is 8 << 20 = 8388608 bytes.
  EXPECT_EQ(settings->store.cache_bytes, size_t{8} << 20);
  EXPECT_EQ(settings->server.listen, "0.0.0.0");
  EXPECT_EQ(settings->config_file, file.path());
  // The recorded settings show the password only as "(set)".
  EXPECT_EQ(settings->given.at("postgres-password"), "(set)");
  EXPECT_TRUE(settings->warnings.empty());

  // Defaults, with no file where the default one would be.
  const auto defaults = read_settings({}, {}, error, "/nonexistent/central.conf");
  ASSERT_TRUE(defaults) << error;
  EXPECT_EQ(defaults->store.cache_bytes, size_t{32} << 20);
  EXPECT_EQ(defaults->store.replica_max_lag, 5s);
  EXPECT_EQ(defaults->log_level, LogLevel::kInfo);
  EXPECT_EQ(defaults->log_format, LogFormat::kText);
  EXPECT_TRUE(defaults->config_file.empty());

  // A password in a connection string on the command line is heard of.
  const auto shown = read_settings({"--postgres", "dbname=q password=x"}, {}, error, "");
  ASSERT_TRUE(shown) << error;
  ASSERT_EQ(shown->warnings.size(), 1u);
  EXPECT_NE(shown->warnings[0].find("shows in the process list"), std::string::npos);

  // A leading word that is not a flag selects the command.
  const auto migrate = read_settings({"migrate", "--postgres", "dbname=q"}, {}, error, "");
  ASSERT_TRUE(migrate) << error;
  EXPECT_EQ(migrate->command, CentralSettings::Command::kMigrate);
  const auto version = read_settings({"--version"}, {}, error, "");
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->version);
}

// Each case must make read_settings return nothing and put the expected words in the error.
TEST(SettingsTest, WrongSettingsAreRefusedSayingWhere) {
  const ConfigFile bad_line("rate = 5\nthis is no setting\n");
  const ConfigFile unknown("colour = red\n");
  const ConfigFile bad_value("log-level = loud\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string said;
  };
  const Case cases[] = {
      {{"--postgres", ""}, {}, "bad value for postgres"},
      {{"--postgres"}, {}, "--postgres needs a value"},
      {{"--version-port", "1"}, {}, "unknown setting version-port"},
      {{"--postgres-password", "x"}, {}, "read from the configuration file only"},
      {{}, {"QUAVERLY_CENTRAL_POSTGRES_PASSWORD=x"}, "read from the configuration file only"},
      {{}, {"QUAVERLY_CENTRAL_COLOUR=red"}, "QUAVERLY_CENTRAL_COLOUR: unknown setting"},
      {{}, {"QUAVERLY_CENTRAL_RATE=lots"}, "QUAVERLY_CENTRAL_RATE: bad value for rate"},
      {{"--config", bad_line.path()}, {}, bad_line.path() + " line 2: not \"name = value\""},
      {{"--config", unknown.path()}, {}, unknown.path() + " line 1: unknown setting colour"},
      {{"--config", bad_value.path()}, {}, "line 1: bad value for log-level: loud"},
      {{"--config", "/nonexistent/central.conf"}, {}, "cannot be read"},
      {{}, {"QUAVERLY_CENTRAL_CONFIG=/nonexistent/c.conf"}, "cannot be read"},
      {{"--admin-listen", "::1:9100"}, {}, "bad value for admin-listen"},
      {{"--admin-listen", "localhost:9100"}, {}, "bad value for admin-listen"},
      {{"--log-format", "xml"}, {}, "bad value for log-format"},
      {{"--replica-max-lag", "-1"}, {}, "bad value for replica-max-lag"},
      {{"--listen", "a.example"}, {}, "bad value for listen"},
      {{"--proxy-protocol"}, {}, "--trusted-proxies"},
      {{}, {"QUAVERLY_CENTRAL_TRUSTED_PROXIES=proxy.example"}, "bad value for trusted-proxies"},
  };
  for (const Case& c : cases) {
    std::string error;
    // The default path is empty, so only a file named by --config or the environment is read.
    EXPECT_FALSE(read_settings(c.args, c.environment, error, "")) << c.said;
    EXPECT_NE(error.find(c.said), std::string::npos) << "said: " << error;
  }
  // Only settings that a reload applies count: listen and postgres wait for the next start.
  EXPECT_TRUE(reloadable_setting("log-level"));
  EXPECT_TRUE(reloadable_setting("quorum"));
  EXPECT_FALSE(reloadable_setting("listen"));
  EXPECT_FALSE(reloadable_setting("postgres"));
}

}  // namespace
}  // namespace qv::central
