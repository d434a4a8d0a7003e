// The song store against each engine: what a report may change, when a version is answered and
// in which order, the bound on versions per song, a reopened database, and writers of one song
// at the same time (two stores, as two instances of the server would be).
#include <gtest/gtest.h>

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

TEST_P(StoreTest, AReportNeverRenamesAVersionAndAnswersFollowReportersTopVotesAndRecency) {
  SongStore store(config(2));
  ASSERT_TRUE(store.ok()) << store.error();
  // v1: three reporters; v2 and v3: two each, v3 more recently; v4: one (below the quorum);
  // v2 is the top result of two sources, v1 of one.
  ASSERT_TRUE(store.report(
      report_of("10.0.0.1", {{u"One", page(1), 201}, {u"Two", page(2), 202}}, page(2))));
  ASSERT_TRUE(store.report(report_of(
      "10.0.0.2", {{u"One renamed", page(1), 999}, {u"Two", page(2), 202}, {u"Four", page(4), 204}},
      page(2))));
  ASSERT_TRUE(store.report(
      report_of("10.0.0.3", {{u"One", page(1), 201}, {u"Three", page(3), 203}}, page(1))));
  ASSERT_TRUE(store.report(report_of("10.0.0.4", {{u"Three", page(3), 203}})));
  // The same source again adds no reporter (v4 stays below the quorum).
  ASSERT_TRUE(store.report(report_of("10.0.0.2", {{u"Four", page(4), 204}}, page(4))));

  const std::vector<Version> answer = store.versions(u"THE LANTERNS", u"paper moon parade", 8);
  EXPECT_EQ(pages_of(answer), (std::vector<std::u16string>{page(2), page(1), page(3)}));
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[1].title, u"One");
  EXPECT_EQ(answer[1].seconds, 201);
  EXPECT_EQ(store.versions(u"The Lanterns", u"Paper Moon Parade", 1).size(), 1u);
  EXPECT_TRUE(store.versions(u"The Lanterns", u"Cold Harbour", 8).empty());

  // With quorum 1 everything is answered; one top vote is enough for v4 then, but v2 has more.
  const std::vector<Version> all =
      everything()->versions(u"The Lanterns", u"Paper Moon Parade", 64);
  EXPECT_EQ(pages_of(all), (std::vector<std::u16string>{page(2), page(1), page(3), page(4)}));
}

TEST_P(StoreTest, ASongKeepsAtMost64VersionsAndConfirmedOnesAreNeverPushedOut) {
  SongStore store(config(2));
  ASSERT_TRUE(store.ok()) << store.error();
  // 64 versions from one source, the first ten confirmed by a second.
  for (int batch = 0; batch < 4; ++batch) {
    std::vector<Version> versions;
    for (int i = 0; i < 16; ++i) versions.push_back({u"v", page(batch * 16 + i), 200});
    ASSERT_TRUE(store.report(report_of("10.0.0.1", versions)));
  }
  std::vector<Version> confirmed;
  for (int i = 0; i < 10; ++i) confirmed.push_back({u"v", page(i), 200});
  ASSERT_TRUE(store.report(report_of("10.0.0.2", confirmed)));
  // Three new versions push out the three least recently reported unconfirmed ones (10, 11, 12).
  ASSERT_TRUE(store.report(
      report_of("10.0.0.3", {{u"n", page(100), 1}, {u"n", page(101), 1}, {u"n", page(102), 1}})));
  const std::vector<Version> all =
      everything()->versions(u"The Lanterns", u"Paper Moon Parade", 99);
  ASSERT_EQ(all.size(), 64u);
  const std::vector<std::u16string> pages = pages_of(all);
  for (int gone : {10, 11, 12}) {
    EXPECT_EQ(std::count(pages.begin(), pages.end(), page(gone)), 0) << gone;
  }
  for (int kept : {0, 9, 13, 63, 100, 102}) {
    EXPECT_EQ(std::count(pages.begin(), pages.end(), page(kept)), 1) << kept;
  }
  EXPECT_EQ(store.versions(u"The Lanterns", u"Paper Moon Parade", 99).size(), 10u);

  // With quorum 1 every version is confirmed: a full song keeps what it has.
  SongStore single(config(1));
  ASSERT_TRUE(single.report(report_of("10.0.0.4", {{u"late", page(200), 1}})));
  const std::vector<std::u16string> after =
      pages_of(everything()->versions(u"The Lanterns", u"Paper Moon Parade", 99));
  EXPECT_EQ(after.size(), 64u);
  EXPECT_EQ(std::count(after.begin(), after.end(), page(200)), 0);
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

TEST_P(StoreTest, WritersOfOneSongAtOnceLoseNothing) {
  // Two stores on one database, as two server instances; eight threads each report the same
  // sixteen versions and one of their own from a source of their own.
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
        for (int i = 0; i < 15; ++i) versions.push_back({u"shared", page(i), 200});
        versions.push_back({u"own", page(100 + w * 10 + round), 200});
        if (!store.report(report_of("10.0.1." + std::to_string(w), versions))) ++failures;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(failures, 0) << first.error() << second.error();
  // Every shared version has all eight reporters (quorum 8 shows only those), and all 32 own
  // versions are kept (a song holds 64: 15 shared + 32 own).
  EXPECT_EQ(first.versions(u"The Lanterns", u"Paper Moon Parade", 64).size(), 15u);
  EXPECT_EQ(everything()->versions(u"The Lanterns", u"Paper Moon Parade", 64).size(), 47u);
  EXPECT_EQ(everything()->song_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         engine_name);

}  // namespace
}  // namespace qv::central::test
