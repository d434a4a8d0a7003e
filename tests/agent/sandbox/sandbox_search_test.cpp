// The real site plug-ins, loaded by the agent's registry, searching the sandbox web.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "agent/server_plugins.h"
#include "common/markers.h"
#include "common/web_session.h"
#include "testworld/web/search.h"
#include "platform/text/encoding.h"
#include "tests/agent/plugin_folder.h"
#include "tests/support/sandbox_web.h"

namespace qv {
namespace {

// Each Site.library is appended to this prefix to find the built library in the staged tree.
const std::string kPluginDir = std::string(QUAVERLY_STAGE_DIR) + "/plugins/";

// Plug-ins not in the agent's site table are loaded as copies under free table names.
struct Site {
  // The built library's file name in the staged plugins folder.
  const char* library;
  // The name the copy gets in the test folder, so it must be one the site table knows. It is also
  // the key that collect_records files records under.
  const char* table_name;
  const char* host;
  std::set<std::u16string> titles;  // what the catalog holds for "Crème Brûlée" on this site
};

// Builds the full upload title with a suffix, which is converted from UTF-8. For example t("
// (Audio)") ends in "Brûlée (Audio)".
std::u16string t(const char* suffix) {
  return u"Zo\u00EB & The Foxes - Cr\u00E8me Br\u00FBl\u00E9e" + text::utf8_to_utf16(suffix);
}
const std::u16string kCover =
    u"Cr\u00E8me Br\u00FBl\u00E9e - Zo\u00EB & The Foxes cover by Jamie Reyes";
const std::u16string kKaraoke =
    u"Cr\u00E8me Br\u00FBl\u00E9e (Karaoke Version) in the style of Zo\u00EB & The Foxes";

// The table names ibisco.so, merlet.so and sabrel.so carry the tarvik, wrenlo and kestane
// libraries. Each titles set is compared as a set, so uploads that repeat a title count once.
std::vector<Site> sites() {
  const auto official = t(" (Official Video)"), audio = t(" (Audio)"), lyrics = t(" (Lyrics)"),
             hq = t(" (Official Video) HQ"), live = t(" (Live at the Roxbury 2020)");
  return {
      {"corvan.so", "corvan.so", "www.corvan.example", {official, audio, live, kKaraoke, lyrics, hq}},
      {"lunbi.so", "lunbi.so", "www.lunbi.example", {official, audio, kKaraoke, lyrics, hq}},
      {"tarvik.so", "ibisco.so", "www.tarvik.example", {official, live, kCover, hq}},
      {"osprel.so", "osprel.so", "www.osprel.example", {official, audio, kKaraoke, hq}},
      {"wrenlo.so", "merlet.so", "www.wrenlo.example", {official, audio, kCover, lyrics}},
      {"pelvar.so", "pelvar.so", "www.pelvar.example", {official, live, lyrics}},
      {"kestane.so", "sabrel.so", "www.kestane.example",
       {official, live, kCover, kKaraoke, lyrics, hq}},
  };
}

// Takes every record of every plug-in until all searches have ended; by table file name.
std::map<std::string, std::vector<std::u16string>> collect_records(agent::ServerPlugins& plugins) {
  // Records are keyed by the slot's file_name converted to UTF-8, which is the table name given in
  // add_library.
  std::map<std::string, std::vector<std::u16string>> records;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  for (;;) {
    // A round counts as done only if every slot has finished and had nothing waiting.
    bool all_done = true;
    for (size_t i = 0; i < plugins.size(); ++i) {
      plugin::SearchSlot& slot = *plugins.record(i);
      // finished is read before take_result, so a record published just before the search ends is
      // still taken in this round.
      const bool finished = plugins.search_finished(slot);
      // A search that has ended may still have its last record waiting.
      if (auto record = plugins.take_result(slot)) {
        records[text::utf16_to_utf8(slot.file_name)].push_back(*record);
        // Taking a record forces another round, because the plug-in may publish more once the slot
        // is free again.
        all_done = false;
      } else if (!finished) {
        all_done = false;
      }
    }
    if (all_done) return records;
    if (std::chrono::steady_clock::now() > deadline) {
      // On timeout the records gathered so far are still returned, so the test's own checks can
      // show what arrived.
      ADD_FAILURE() << "searches did not end";
      return records;
    }
    // A 20 ms pause between rounds keeps the loop from spinning while plug-ins fetch pages.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

class SandboxSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before its body runs, so no test here runs without a
    // working sandbox.
    ASSERT_TRUE(web_.ok());
    session_ = open_web_session(u"Quaverly test");
    // Each site's library is copied under its table name, so the registry loads seven separate
    // instances.
    for (const Site& site : sites()) folder_.add_library(kPluginDir + site.library, site.table_name);
  }

  test::SandboxWeb web_;
  // This reference is initialised from web_, which works only because web_ is declared above it
  // and is constructed first.
  const web::Catalog& catalog_ = web_.catalog();
  qinet* session_ = nullptr;
  test::PluginFolder folder_;
};

TEST_F(SandboxSearchTest, EverySiteHandsOverItsHitsThroughTheRegistry) {
  agent::ServerPlugins plugins;
  // The site table must be filled before load, because load keeps only files named in it.
  plugins.fill_site_table();
  plugins.load(session_, folder_.path());
  // One record per copied library means every copy loaded and matched a table entry.
  ASSERT_EQ(plugins.size(), sites().size());
  plugins.start_search(u"Cr\u00E8me Br\u00FBl\u00E9e", false);

  auto records = collect_records(plugins);
  for (const Site& site : sites()) {
    SCOPED_TRACE(site.library);
    std::set<std::u16string> titles;
    for (const std::u16string& record : records[site.table_name]) {
      // Every field ends with \n, so splitting gives nine pieces, the last of them empty (checked
      // at f[8]).
      const std::vector<std::u16string> f = split_fields(record, u"\n");
      ASSERT_EQ(f.size(), 9u) << text::utf16_to_utf8(record);  // eight fields, each ended by \n
      EXPECT_EQ(f[0], u"1");
      EXPECT_EQ(f[1], u"Neuer Film");
      EXPECT_EQ(text::utf16_to_utf8(f[2]).rfind(std::string("http://") + site.host + "/", 0), 0u)
          << text::utf16_to_utf8(f[2]);
      // The title in f[4] must arrive with its HTML entities decoded, with no numeric or &amp;
      // forms left.
      EXPECT_EQ(f[4].find(u'&' + std::u16string(u"#")), std::u16string::npos);
      EXPECT_EQ(f[4].find(u"&amp;"), std::u16string::npos);
      const std::string views = text::utf16_to_utf8(f[5]);
      // The view count is either -1 or a non-empty run of decimal digits.
      EXPECT_TRUE(views == "-1" || (!views.empty() && views.find_first_not_of("0123456789") ==
                                                          std::string::npos))
          << views;
      // The rating must parse to a value from 0 to 100 inclusive.
      const int rating = std::atoi(text::utf16_to_utf8(f[6]).c_str());
      EXPECT_GE(rating, 0);
      EXPECT_LE(rating, 100);
      EXPECT_TRUE(f[8].empty());
      titles.insert(f[4]);
    }
    EXPECT_EQ(titles, site.titles);
  }
}

TEST_F(SandboxSearchTest, EverySitePagesThroughAllItsHits) {
  agent::ServerPlugins plugins;
  plugins.fill_site_table();
  plugins.load(session_, folder_.path());
  plugins.start_search(u"Lanterns", false);
  const auto records = collect_records(plugins);
  for (const Site& site : sites()) {
    SCOPED_TRACE(site.library);
    const std::string name = std::string(site.host).substr(4, std::string(site.host).find('.', 4) - 4);
    // The expected count is what the catalog's own search returns for that site.
    const size_t expected = web::search(catalog_, name, "Lanterns").size();
    // More than 20 hits forces each plug-in to fetch more than one page.
    ASSERT_GT(expected, 20u) << "more than one page of hits";
    const auto found = records.find(site.table_name);
    ASSERT_NE(found, records.end());
    EXPECT_EQ(found->second.size(), expected);
  }
}

TEST_F(SandboxSearchTest, EverySiteStopsSoonAfterTheStop) {
  agent::ServerPlugins plugins;
  plugins.fill_site_table();
  plugins.load(session_, folder_.path());
  plugins.start_search(u"Lanterns", false);
  // Take one record from each, so every search is past its first page, then stop them all while
  // they still have pages to go (the full walk takes several seconds).
  for (size_t i = 0; i < plugins.size(); ++i) {
    // Each plug-in gets 10 seconds to hand over its first record.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!plugins.take_result(*plugins.record(i))) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  plugins.stop_searches();
  // Each search notices the kill at its next check: within a hand-over wait or a page pause.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (size_t i = 0; i < plugins.size(); ++i) {
    while (!plugins.search_finished(*plugins.record(i))) {
      // Taking results while waiting frees the slot, so a search blocked on hand-over reaches its
      // next check for the stop.
      plugins.take_result(*plugins.record(i));
      ASSERT_LT(std::chrono::steady_clock::now(), deadline)
          << text::utf16_to_utf8(plugins.record(i)->file_name) << " did not stop";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace
}  // namespace qv
