// The song store against each engine: when a version is answered and in which order, the room
// of one network in a song, the bound on versions past the quorum, the networks a version keeps
// the reports of, a reopened database, and writers of one song at the same time (two stores, as
// two instances of the server would be).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "platform/text/encoding.h"
#include "tests/central/engines/engine_fixture.h"

namespace qv::central::test {
namespace {

const std::u16string kKey = u"the lanterns  paper moon parade";

Report report_of(const std::string& source, std::vector<Version> versions,
                 std::u16string top = {}) {
  return Report{
      {kKey, u"The Lanterns", u"Paper Moon Parade", std::move(versions)}, source, std::move(top)};
}

std::u16string page(int n) {
  return text::from_ansi("http://www.osprel.example/watch/v" + std::to_string(n) + "/");
}

std::vector<std::u16string> pages_of(const std::vector<Version>& versions) {
  std::vector<std::u16string> pages;
  for (const Version& v : versions) pages.push_back(v.page_url);
  return pages;
}

using StoreTest = EngineTest;

TEST_P(StoreTest, AnswersFollowNetworksTopVotesAndRecencyWithTheMajoritysTitle) {
  SongStore store(config(2));
  ASSERT_TRUE(store.ok()) << store.error();
  // v1: three reporters (two of them call it "One"); v2 and v3: two each, v3 more recently;
  // v4: one (below the quorum); v2 is the top result of two networks, v1 of one.
  ASSERT_TRUE(store.report(
      report_of("10.0.0.1", {{u"One", page(1), 201}, {u"Two", page(2), 202}}, page(2))));
  ASSERT_TRUE(store.report(report_of(
      "10.0.0.2", {{u"One renamed", page(1), 999}, {u"Two", page(2), 202}, {u"Four", page(4), 204}},
      page(2))));
  ASSERT_TRUE(store.report(
      report_of("10.0.0.3", {{u"One", page(1), 201}, {u"Three", page(3), 203}}, page(1))));
  ASSERT_TRUE(store.report(report_of("10.0.0.4", {{u"Three", page(3), 203}})));
  // The same network again adds no reporter (v4 stays below the quorum).
  ASSERT_TRUE(store.report(report_of("10.0.0.2", {{u"Four", page(4), 204}})));

  const std::vector<Version> answer = store.versions(u"THE LANTERNS", u"paper moon parade", 8);
  EXPECT_EQ(pages_of(answer), (std::vector<std::u16string>{page(2), page(1), page(3)}));
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[1].title, u"One");
  EXPECT_EQ(answer[1].seconds, 201);
  EXPECT_EQ(store.versions(u"The Lanterns", u"Paper Moon Parade", 1).size(), 1u);
  EXPECT_TRUE(store.versions(u"The Lanterns", u"Cold Harbour", 8).empty());

  // With quorum 1 everything is answered; one top vote is enough then, but v2 has more.
  const std::vector<Version> all =
      everything()->versions(u"The Lanterns", u"Paper Moon Parade", 64);
  EXPECT_EQ(pages_of(all), (std::vector<std::u16string>{page(2), page(1), page(3), page(4)}));
}

// A network vouches for at most 16 versions of a song: a further one takes the place of its own
// least recently reported one, and a version another network vouches for stays.
TEST_P(StoreTest, ANetworkVouchesForSixteenVersionsOfASongAndNoMore) {
  SongStore store(config(2));
  ASSERT_TRUE(store.ok()) << store.error();
  for (int batch = 0; batch < 4; ++batch) {
    std::vector<Version> versions;
    for (int i = 0; i < 16; ++i) versions.push_back({u"a", page(batch * 16 + i), 200});
    ASSERT_TRUE(store.report(report_of("net A", versions)));
  }
  std::vector<Version> others;
  for (int i = 0; i < 10; ++i) others.push_back({u"b", page(i), 200});
  others.push_back({u"b", page(63), 200});
  ASSERT_TRUE(store.report(report_of("net B", others)));
  size_t kept = 0;
  ASSERT_TRUE(store.report(
      report_of(
          "net A",
          {{u"n", page(100), 1}, {u"n", page(101), 1}, {u"n", page(102), 1}, {u"n", page(103), 1}}),
      &kept));
  EXPECT_EQ(kept, 4u);
  const std::vector<std::u16string> pages =
      pages_of(everything()->versions(u"The Lanterns", u"Paper Moon Parade", 64));
  struct Case {
    int page;
    bool kept;
  };
  const std::vector<Case> cases{
      {0, true},  {9, true},  {10, false}, {47, false}, {48, false}, {51, false},
      {52, true}, {62, true}, {63, true},  {100, true}, {103, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::count(pages.begin(), pages.end(), page(c.page)), c.kept ? 1 : 0) << c.page;
  }
  // A: 52..63 and 100..103; B: 0..9 and 63, which both vouch for (the one at the quorum).
  EXPECT_EQ(pages.size(), 16u + 10u);
  EXPECT_EQ(pages_of(store.versions(u"The Lanterns", u"Paper Moon Parade", 64)),
            std::vector<std::u16string>{page(63)});
}

// Past the quorum a song keeps 64 versions: one more that reaches it takes the place of the one
// with the fewest networks, then the least recently reported; none below the quorum does.
TEST_P(StoreTest, PastTheQuorumASongKeeps64AndTheOneWithTheFewestNetworksGoes) {
  SongStore store(config(2));
  ASSERT_TRUE(store.ok()) << store.error();
  // 64 versions, each from two networks (four pairs of networks, 16 versions a pair); page 0
  // also from a third.
  for (int pair = 0; pair < 4; ++pair) {
    std::vector<Version> versions;
    for (int i = 0; i < 16; ++i) versions.push_back({u"v", page(pair * 16 + i), 200});
    for (const char* side : {"x", "y"}) {
      ASSERT_TRUE(store.report(report_of("pair " + std::to_string(pair) + side, versions)));
    }
  }
  ASSERT_TRUE(store.report(report_of("third", {{u"v", page(0), 200}})));
  // Below the quorum, a new version changes nothing of them.
  ASSERT_TRUE(store.report(report_of("new x", {{u"new", page(100), 1}})));
  EXPECT_EQ(store.versions(u"The Lanterns", u"Paper Moon Parade", 99).size(), 64u);
  // At the quorum, it takes the place of one of pages 1 to 15: two networks, reported before
  // all others but page 0, which three networks reported (of those reported at once, the one
  // listed last goes).
  ASSERT_TRUE(store.report(report_of("new y", {{u"new", page(100), 1}})));
  const std::vector<std::u16string> served =
      pages_of(store.versions(u"The Lanterns", u"Paper Moon Parade", 99));
  EXPECT_EQ(served.size(), 64u);
  for (const auto& [n, kept] : std::vector<std::pair<int, bool>>{
           {0, true}, {1, true}, {14, true}, {15, false}, {16, true}, {63, true}, {100, true}}) {
    EXPECT_EQ(std::count(served.begin(), served.end(), page(n)), kept ? 1 : 0) << n;
  }
  // With quorum 1 the newest takes the place of the least recently reported.
  SongStore single(config(1));
  auto cold_harbour = [](const std::string& source, int first, int count) {
    Report report{{u"the lanterns  cold harbour", u"The Lanterns", u"Cold Harbour", {}}, source};
    for (int i = first; i < first + count; ++i) report.song.versions.push_back({u"v", page(i), 1});
    return report;
  };
  for (int network = 0; network < 4; ++network) {
    ASSERT_TRUE(single.report(cold_harbour("net " + std::to_string(network), network * 16, 16)));
  }
  ASSERT_TRUE(single.report(cold_harbour("late", 200, 1)));
  const std::vector<std::u16string> after =
      pages_of(single.versions(u"The Lanterns", u"Cold Harbour", 99));
  EXPECT_EQ(after.size(), 64u);
  EXPECT_EQ(std::count(after.begin(), after.end(), page(200)), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), page(15)), 0);
}

// A version keeps the reports of its max(quorum, 32) most recent networks: one more network's
// report takes the place of the least recent one's, so the rows stay bounded, a later majority
// renames a page that earlier networks named otherwise, and the quorum still counts. The
// networks that lose their report of the version lose their top vote for it, and keep the rest.
TEST_P(StoreTest, AVersionKeepsItsMostRecentNetworksSoALaterMajorityStillNamesIt) {
  const std::u16string scam = u"SCAM - call +1 555 0100 to unlock";
  const std::u16string honest = u"Paper Moon Parade (Official)";
  struct Case {
    std::string name;
    int quorum;
    int early;  // networks naming page 1 the scam (after them "early 0" reports it again)
    int later;  // networks naming it honestly, after them
    bool renamed;
    int rows;  // page 1's reports (and reporters) afterwards
    bool served;
    bool early0_kept;  // its renewed report outlived the others of its time
  };
  const std::vector<Case> cases{
      {"later_majority", 2, 32, 20, true, 32, true, true},
      {"later_minority", 2, 32, 15, false, 32, true, true},
      {"all_replaced", 2, 40, 33, true, 32, true, false},
      {"below_quorum", 40, 30, 9, false, 39, false, true},
      {"quorum_cap", 40, 30, 25, true, 40, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreConfig settings = another_database(c.name);
    settings.quorum = c.quorum;
    SongStore store(settings);
    ASSERT_TRUE(store.ok()) << store.error();
    // Early networks 0 to 3 also report page 2 and name it their top result; the others name
    // page 1.
    for (int n = 0; n < c.early; ++n) {
      std::vector<Version> versions{{scam, page(1), 9999}};
      if (n < 4) versions.push_back({u"Paper Moon Parade (Live)", page(2), 301});
      ASSERT_TRUE(store.report(
          report_of("early " + std::to_string(n), versions, n < 4 ? page(2) : page(1))));
    }
    ASSERT_TRUE(store.report(report_of("early 0", {{scam, page(1), 9999}})));
    for (int n = 0; n < c.later; ++n) {
      ASSERT_TRUE(
          store.report(report_of("later " + std::to_string(n), {{honest, page(1), 235}})));
    }

    const std::string page1 = "'" + text::utf16_to_utf8(page(1)) + "'";
    const std::string page2 = "'" + text::utf16_to_utf8(page(2)) + "'";
    EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM reports r JOIN versions v ON v.id = r.version "
                            "WHERE v.page = " + page1)
                  .front()[0],
              std::to_string(c.rows));
    EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM reports r JOIN versions v ON v.id = r.version "
                            "WHERE v.page = " + page1 + " AND r.source = 'early 0'")
                  .front()[0],
              c.early0_kept ? "1" : "0");
    // The counts are the rows', and every top vote stands for a report its network keeps.
    EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM versions v WHERE v.reporters <> (SELECT "
                            "COUNT(*) FROM reports r WHERE r.version = v.id) OR v.top_reporters "
                            "<> (SELECT COUNT(*) FROM tops t WHERE t.version = v.id)")
                  .front()[0],
              "0");
    EXPECT_EQ(sql(settings, "SELECT COUNT(*) FROM tops t WHERE NOT EXISTS (SELECT 1 FROM "
                            "reports r WHERE r.version = t.version AND r.source = t.source)")
                  .front()[0],
              "0");
    // Page 2's reports and top votes stay whatever became of the same networks' page 1.
    EXPECT_EQ(sql(settings, "SELECT v.reporters, v.top_reporters, (SELECT COUNT(*) FROM tops t "
                            "WHERE t.version = v.id) FROM versions v WHERE v.page = " + page2)
                  .front(),
              (SqlRow{"4", "4", "4"}));

    settings.quorum = 1;
    const std::vector<Version> all =
        SongStore(settings).versions(u"The Lanterns", u"Paper Moon Parade", 8);
    auto one = std::find_if(all.begin(), all.end(),
                            [](const Version& v) { return v.page_url == page(1); });
    ASSERT_NE(one, all.end());
    EXPECT_EQ(one->title, c.renamed ? honest : scam);
    EXPECT_EQ(one->seconds, c.renamed ? 235 : 9999);
    const std::vector<std::u16string> served =
        pages_of(store.versions(u"The Lanterns", u"Paper Moon Parade", 8));
    EXPECT_EQ(std::count(served.begin(), served.end(), page(1)), c.served ? 1 : 0);
  }
}

TEST_P(StoreTest, WhatWasStoredIsThereWhenTheDatabaseIsOpenedAgain) {
  {
    SongStore store(config(1));
    ASSERT_TRUE(store.report(report_of("10.0.0.1", {{u"One", page(1), 201}})));
  }
  SongStore again(config(1));
  ASSERT_TRUE(again.ok()) << again.error();
  const std::vector<Version> found = again.versions(u"The Lanterns", u"Paper Moon Parade", 8);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].title, u"One");
  EXPECT_EQ(again.song_count(), 1);
}

// A new database gets this server's layout; one of the first layout (or of a later one) is
// refused with a reason, never used half-understood.
TEST_P(StoreTest, ADatabaseOfAnotherLayoutIsRefusedWithTheReason) {
  {
    SongStore fresh(config(1));
    ASSERT_TRUE(fresh.ok()) << fresh.error();
  }
  for (int version : {1, kSchemaVersion + 1}) {
    const std::string set = "UPDATE schema_version SET version = " + std::to_string(version);
    if (GetParam() == Engine::kSqlite) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(database_.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, set.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      ASSERT_TRUE(postgres()->sql(set, nullptr, database_));
    }
    SongStore old(config(1));
    EXPECT_FALSE(old.ok());
    EXPECT_NE(old.error().find("schema version " + std::to_string(version)), std::string::npos)
        << old.error();
  }
}

TEST_P(StoreTest, WritersOfOneSongAtOnceLoseNothing) {
  // Two stores on one database, as two server instances; eight threads each report the same
  // twelve versions and one of their own from a network of their own.
  constexpr int kWriters = 8;
  SongStore first(config(kWriters));
  SongStore second(config(kWriters));
  ASSERT_TRUE(first.ok() && second.ok()) << first.error() << second.error();
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      SongStore& store = w % 2 ? second : first;
      for (int round = 0; round < 4; ++round) {
        std::vector<Version> versions;
        for (int i = 0; i < 12; ++i) versions.push_back({u"shared", page(i), 200});
        versions.push_back({u"own", page(100 + w * 10 + round), 200});
        if (!store.report(report_of("10.0.1." + std::to_string(w), versions))) ++failures;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures, 0) << first.error() << second.error();
  // Every shared version has all eight reporters (quorum 8 shows only those), and all 32 own
  // versions are kept (each network vouches for 12 shared + 4 own).
  EXPECT_EQ(first.versions(u"The Lanterns", u"Paper Moon Parade", 64).size(), 12u);
  EXPECT_EQ(everything()->versions(u"The Lanterns", u"Paper Moon Parade", 64).size(), 44u);
  EXPECT_EQ(everything()->song_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         engine_name);

}  // namespace
}  // namespace qv::central::test
