// The database's layout against each engine: `central migrate` brings every layout this
// project has shipped (the first, without schema_version; version 1, sources by address;
// version 2, sources by network; version 3, a version's first networks kept) up to this
// server's in one transaction, and the server then serves what was there by its rules; a server
// never upgrades a layout itself; a newer layout is refused; an upgrade that fails leaves the
// database as it was. And retention: songs neither reported nor asked for in forget_after days
// are forgotten in batches, by one instance at a time, their answers gone from memory too.
#include <gtest/gtest.h>

#include <thread>

#include "central/store/schema.h"
#include "central/store/store_keeper.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "tests/central/engines/engine_fixture.h"
#include "tests/central/link_bytes.h"

namespace qv::central::test {
namespace {

using namespace std::chrono_literals;

std::string osprel(int n) {
  return "http://www.osprel.example/watch/m" + std::to_string(n) + "/";
}

// A layout's tables in the engine's words.
std::string spelled(Engine engine, const std::string& text) {
  return in_dialect(engine == Engine::kSqlite ? Dialect::kSqlite : Dialect::kPostgres, text);
}

// The layouts as the versions that shipped them made them, each with a few songs.
constexpr const char* kLayout0 =
    "CREATE TABLE songs (id {ID}, key TEXT NOT NULL UNIQUE, lookup TEXT NOT NULL,"
    "  artist TEXT NOT NULL, title TEXT NOT NULL);"
    "CREATE INDEX songs_lookup ON songs(lookup);"
    "CREATE TABLE versions (id {ID}, song {NUMBER} NOT NULL REFERENCES songs(id),"
    "  page TEXT NOT NULL, title TEXT NOT NULL, seconds {NUMBER} NOT NULL, UNIQUE(song, page));"
    "INSERT INTO songs(key, lookup, artist, title) VALUES ('the lanterns  paper moon parade',"
    "  'the lanterns  paper moon parade', 'The Lanterns', 'Paper Moon Parade');"
    "INSERT INTO versions(song, page, title, seconds) VALUES"
    "  (1, 'http://www.osprel.example/watch/m1/', 'Paper Moon Parade (Official)', 235),"
    "  (1, 'http://www.osprel.example/watch/m2/', 'Paper Moon Parade (Live)', 301)";

constexpr const char* kLayout1 =
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "INSERT INTO schema_version(version) VALUES (1);"
    "CREATE TABLE songs (id {ID}, key TEXT NOT NULL UNIQUE, lookup TEXT NOT NULL,"
    "  artist TEXT NOT NULL, title TEXT NOT NULL);"
    "CREATE INDEX songs_lookup ON songs(lookup);"
    "CREATE TABLE versions (id {ID},"
    "  song {NUMBER} NOT NULL REFERENCES songs(id) ON DELETE CASCADE, page TEXT NOT NULL,"
    "  title TEXT NOT NULL, seconds {NUMBER} NOT NULL, reporters INTEGER NOT NULL,"
    "  top_reporters INTEGER NOT NULL, last_report {NUMBER} NOT NULL, UNIQUE(song, page));"
    "CREATE TABLE reports (version {NUMBER} NOT NULL REFERENCES versions(id) ON DELETE CASCADE,"
    "  source TEXT NOT NULL, PRIMARY KEY(version, source)){KEYED};"
    "CREATE TABLE tops (version {NUMBER} NOT NULL REFERENCES versions(id) ON DELETE CASCADE,"
    "  source TEXT NOT NULL, PRIMARY KEY(version, source)){KEYED};"
    "INSERT INTO songs(key, lookup, artist, title) VALUES ('the lanterns  paper moon parade',"
    "  'the lanterns  paper moon parade', 'The Lanterns', 'Paper Moon Parade');"
    // m1: two addresses of one network; m2: two networks, and their top result.
    "INSERT INTO versions(song, page, title, seconds, reporters, top_reporters, last_report)"
    "  VALUES (1, 'http://www.osprel.example/watch/m1/', 'One Network', 235, 2, 1, 100),"
    "  (1, 'http://www.osprel.example/watch/m2/', 'Two Networks', 240, 2, 2, 200);"
    "INSERT INTO reports(version, source) VALUES (1, '10.0.0.1'), (1, '10.0.0.2'),"
    "  (2, '10.0.0.3'), (2, '10.1.0.1');"
    "INSERT INTO tops(version, source) VALUES (1, '10.0.0.1'), (2, '10.0.0.3'), (2, '10.1.0.1')";

// Layout 2's tables, which layout 3 kept (adding the songs' days).
constexpr const char* kLayout2Tables =
    "CREATE TABLE songs (id {ID}, key TEXT NOT NULL UNIQUE, artist TEXT NOT NULL,"
    "  title TEXT NOT NULL);"
    "CREATE TABLE versions (id {ID},"
    "  song {NUMBER} NOT NULL REFERENCES songs(id) ON DELETE CASCADE, page TEXT NOT NULL,"
    "  title TEXT NOT NULL, seconds {NUMBER} NOT NULL, reporters INTEGER NOT NULL,"
    "  top_reporters INTEGER NOT NULL, last_report {NUMBER} NOT NULL, UNIQUE(song, page));"
    "CREATE TABLE reports (version {NUMBER} NOT NULL REFERENCES versions(id) ON DELETE CASCADE,"
    "  source TEXT NOT NULL, title TEXT NOT NULL, seconds {NUMBER} NOT NULL,"
    "  first_report {NUMBER} NOT NULL, last_report {NUMBER} NOT NULL,"
    "  PRIMARY KEY(version, source)){KEYED};"
    "CREATE TABLE tops (song {NUMBER} NOT NULL REFERENCES songs(id) ON DELETE CASCADE,"
    "  source TEXT NOT NULL,"
    "  version {NUMBER} NOT NULL REFERENCES versions(id) ON DELETE CASCADE,"
    "  PRIMARY KEY(song, source)){KEYED};"
    "CREATE INDEX tops_version ON tops(version);";

const std::string kLayout2 =
    "CREATE TABLE schema_version (version INTEGER NOT NULL);"
    "INSERT INTO schema_version(version) VALUES (2);" +
    std::string(kLayout2Tables) +
    "INSERT INTO songs(key, artist, title) VALUES ('the lanterns  paper moon parade',"
    "  'The Lanterns', 'Paper Moon Parade');"
    "INSERT INTO versions(song, page, title, seconds, reporters, top_reporters, last_report)"
    "  VALUES (1, 'http://www.osprel.example/watch/m2/', 'Two Networks', 240, 2, 1, 200);"
    "INSERT INTO reports(version, source, title, seconds, first_report, last_report) VALUES"
    "  (1, '10.0.0.0/24', 'Two Networks', 240, 100, 200),"
    "  (1, '10.1.0.0/24', 'Two Networks', 240, 150, 150);"
    "INSERT INTO tops(song, source, version) VALUES (1, '10.1.0.0/24', 1)";

// Layout 3 kept a version's first networks (as many as a quorum over 32 asked for): here 40 that
// named m2 a scam came first, then 30 that named it honestly reported it more recently; the
// first scam network and the last honest one named it their top result.
std::string layout3() {
  std::string text =
      "CREATE TABLE schema_version (version INTEGER NOT NULL);"
      "INSERT INTO schema_version(version) VALUES (3);" +
      std::string(kLayout2Tables) +
      "ALTER TABLE songs ADD COLUMN reported_day INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE songs ADD COLUMN asked_day INTEGER NOT NULL DEFAULT 0;"
      "CREATE INDEX songs_reported_day ON songs(reported_day);"
      "INSERT INTO songs(key, artist, title, reported_day, asked_day) VALUES "
      "  ('the lanterns  paper moon parade', 'The Lanterns', 'Paper Moon Parade', 1, 1);"
      "INSERT INTO versions(song, page, title, seconds, reporters, top_reporters, last_report)"
      "  VALUES (1, 'http://www.osprel.example/watch/m2/', 'SCAM - call', 9999, 70, 2, 400);"
      "INSERT INTO tops(song, source, version) VALUES (1, '10.0.0.0/24', 1),"
      "  (1, '10.69.0.0/24', 1);"
      "INSERT INTO reports(version, source, title, seconds, first_report, last_report) VALUES ";
  for (int n = 0; n < 70; ++n) {
    const bool scam = n < 40;
    text += (n ? ", (1, '10." : "(1, '10.") + std::to_string(n) + ".0.0/24', " +
            (scam ? "'SCAM - call', 9999, " : "'Paper Moon Parade (Official)', 235, ") +
            std::to_string(n) + ", " + std::to_string(100 + n) + ")";
  }
  return text;
}

using SchemaTest = EngineTest;

TEST_P(SchemaTest, MigrateBringsEveryShippedLayoutUpAndTheServerServesWhatWasThere) {
  struct Case {
    std::string name;
    std::string layout;  // empty: an empty database
    std::string done;
    // With the quorum 2: the pages answered and their titles; with 1: the versions kept; the
    // report rows and top votes kept.
    std::vector<std::string> answered;
    std::vector<std::string> titles;
    size_t kept;
    std::string reports;
    std::string tops;
  };
  const std::string current = std::to_string(kSchemaVersion);
  const std::vector<Case> cases{
      {"empty", "", "created at version " + current, {}, {}, 0, "0", "0"},
      {"layout0", kLayout0,
       "upgraded from layout 0 (without schema_version) to version " + current, {}, {}, 2, "2",
       "0"},
      // 10.0.0.1, .2 and .3 are one network: one report of each page, and one top vote (m1,
      // voted first).
      {"layout1", kLayout1, "upgraded from version 1 to version " + current, {osprel(2)},
       {"Two Networks"}, 2, "3", "2"},
      {"layout2", kLayout2, "upgraded from version 2 to version " + current, {osprel(2)},
       {"Two Networks"}, 1, "2", "1"},
      // The 32 most recent networks stay (30 honest, 2 scam): the honest name m2, and the top
      // vote of a network whose report went goes.
      {"layout3", layout3(), "upgraded from version 3 to version " + current, {osprel(2)},
       {"Paper Moon Parade (Official)"}, 1, "32", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreConfig settings = another_database(c.name);
    if (!c.layout.empty()) {
      sql(settings, spelled(GetParam(), c.layout));
      // The server does not upgrade an older layout itself: it waits, saying what to run.
      SongStore before(settings);
      EXPECT_EQ(before.state(), StoreState::kWaiting);
      EXPECT_NE(before.error().find("run `central migrate`"), std::string::npos)
          << before.error();
    }
    std::string done;
    std::string error;
    ASSERT_TRUE(migrate_database(*store_database(settings), MigrationRules{}, done, error))
        << error;
    EXPECT_EQ(done, c.done);
    ASSERT_TRUE(migrate_database(*store_database(settings), MigrationRules{}, done, error));
    EXPECT_EQ(done, "already at version " + current);
    EXPECT_EQ(sql(settings, "SELECT MAX(version) FROM schema_version").front()[0], current);

    settings.quorum = 2;
    SongStore store(settings);
    ASSERT_TRUE(store.ok()) << store.error();
    std::vector<std::string> pages;
    std::vector<std::string> titles;
    for (const Version& v : store.versions(u"The Lanterns", u"Paper Moon Parade", 8)) {
      pages.push_back(text::utf16_to_utf8(v.page_url));
      titles.push_back(text::utf16_to_utf8(v.title));
    }
    EXPECT_EQ(pages, c.answered);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM reports").front()[0], c.reports);
    EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM tops").front()[0], c.tops);
    EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM versions v WHERE v.reporters <> (SELECT "
                            "COUNT(*) FROM reports r WHERE r.version = v.id) OR v.top_reporters "
                            "<> (SELECT COUNT(*) FROM tops t WHERE t.version = v.id)")
                  .front()[0],
              "0");
    settings.quorum = 1;
    EXPECT_EQ(SongStore(settings).versions(u"The Lanterns", u"Paper Moon Parade", 8).size(),
              c.kept);
    // Every song of a layout without the days counts as reported and asked for today (its time
    // to be forgotten starts); a layout with them keeps them.
    if (!c.layout.empty()) {
      const std::string day = c.name == "layout3" ? "1" : std::to_string(day_today());
      EXPECT_EQ(sql(settings, "SELECT reported_day, asked_day FROM songs"),
                (std::vector<SqlRow>{{day, day}}));
    }
    // And the upgraded database takes new reports by the rules of now.
    settings.quorum = 1;
    SongStore writer(settings);
    ASSERT_TRUE(writer.report(
        Report{{u"the lanterns  cold harbour", u"The Lanterns", u"Cold Harbour",
                {{u"Cold Harbour", text::from_ansi(osprel(9)), 200}}},
               "192.0.2.0/24",
               {}}));
    EXPECT_EQ(writer.versions(u"The Lanterns", u"Cold Harbour", 8).size(), 1u);
  }
}

TEST_P(SchemaTest, AnUpgradeThatFailsLeavesTheDatabaseAsItWasAndANewerLayoutIsRefused) {
  // A table in the way of the upgrade's own: the transaction goes back whole.
  StoreConfig settings = another_database("blocked");
  sql(settings, spelled(GetParam(), kLayout1));
  sql(settings, "CREATE TABLE reports_layout2 (x INTEGER)");
  std::string done;
  std::string error;
  EXPECT_FALSE(migrate_database(*store_database(settings), MigrationRules{}, done, error));
  EXPECT_NE(error.find("schema: "), std::string::npos) << error;
  EXPECT_EQ(sql(settings, "SELECT MAX(version) FROM schema_version").front()[0], "1");
  EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM reports").front()[0], "4");
  EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM songs WHERE lookup <> ''").front()[0], "1");

  StoreConfig newer = another_database("newer");
  sql(newer, "CREATE TABLE schema_version (version INTEGER NOT NULL);"
             "INSERT INTO schema_version(version) VALUES (99)");
  SongStore store(newer);
  EXPECT_EQ(store.state(), StoreState::kFailed);
  EXPECT_NE(store.error().find("newer than this server's"), std::string::npos) << store.error();
  EXPECT_FALSE(migrate_database(*store_database(newer), MigrationRules{}, done, error));
}

using RetentionTest = EngineTest;

TEST_P(RetentionTest, SongsNeitherReportedNorAskedForAreForgottenAndTheirAnswersGo) {
  StoreConfig settings = config(1);
  settings.cache_bytes = 1 << 20;
  settings.forget_after_days = 30;
  settings.keeping.write_every = 100ms;
  settings.keeping.first_forget = 1h;  // until the songs are old
  settings.keeping.forget_every = 1h;
  ServerUnderTest central(settings);
  ASSERT_TRUE(central.started());
  SongStore& store = central.store();
  // 1,200 old songs (three batches), and four that stay: reported lately, asked for lately (by
  // this instance, written down by its keeper), both, and one asked for just now.
  std::vector<Report> old_songs;
  for (int n = 0; n < 1200; ++n) {
    const std::u16string title = u"Old " + text::from_ansi(std::to_string(n));
    old_songs.push_back(Report{{u"the lanterns  " + text::to_lower(title), u"The Lanterns",
                                title, {{title, text::from_ansi(osprel(n)), 200}}},
                               "192.0.2.0/24",
                               {}});
  }
  ASSERT_TRUE(store.report(old_songs));
  for (const char* title : {"Reported", "Asked", "Both"}) {
    central.send_from("127.0.0.2",
                      info_message("1", "m\n" + osprel(9000) + "\n") +
                          song_message("1", song_payload("The Lanterns", title,
                                                         {{title, osprel(9000)}})));
  }
  const int64_t old_day = day_today() - 100;
  sql("UPDATE songs SET reported_day = " + std::to_string(old_day) + ", asked_day = " +
      std::to_string(old_day) + " WHERE title <> 'Reported'");
  // Asked for: written down within the keeper's tenth of a second.
  EXPECT_EQ(central.ask("The Lanterns", "Asked").pages.size(), 1u);
  EXPECT_EQ(central.ask("The Lanterns", "Both").pages.size(), 1u);
  // An old song's answer kept in memory.
  EXPECT_EQ(central.ask("The Lanterns", "Old 7").pages.size(), 1u);
  std::this_thread::sleep_for(500ms);
  sql("UPDATE songs SET asked_day = " + std::to_string(old_day) + " WHERE title = 'Old 7'");
  EXPECT_EQ(sql("SELECT asked_day FROM songs WHERE title = 'Asked'").front()[0],
            std::to_string(day_today()));

  // Forgetting, as the keeper's hourly turn does it.
  StoreConfig now = settings;
  now.keeping.first_forget = 0ms;
  ServerUnderTest keeper(now);
  ASSERT_TRUE(keeper.started());
  ASSERT_FALSE(keeper.wait_for_log(" songs_forgotten songs=1200 ", 1, 20s).empty());
  EXPECT_EQ(keeper.store().metrics().songs_forgotten.value(), 1200u);
  EXPECT_EQ(keeper.store().song_count(), 3);
  // The forgotten song's answer went from the first instance's memory as well.
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (!central.ask("The Lanterns", "Old 7").pages.empty() &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(central.ask("The Lanterns", "Old 7").pages.empty());
  EXPECT_EQ(central.ask("The Lanterns", "Reported").pages.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         engine_name);
INSTANTIATE_TEST_SUITE_P(Engines, RetentionTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

}  // namespace
}  // namespace qv::central::test
