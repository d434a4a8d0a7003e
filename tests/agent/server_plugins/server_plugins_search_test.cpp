// Searches in the plug-ins' threads: starting them, collecting their results, stopping them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/agent/server_plugins/registry_setup.h"

namespace qv::agent {
namespace {

using plugin::SearchSlot;
using test::PluginFolder;

std::u16string record_text(std::u16string_view stem, int n) {
  const std::u16string number = text::utf8_to_utf16(std::to_string(n));
  return u"1\nNeuer Film\nhttp://" + std::u16string(stem) + u".example/watch/" + number +
         u"\nthumb\nTitle " + number + u"\n-1\n0\n3:30\n";
}

// Reads results one per pass per plug-in, in list order, until every search has ended and
// nothing waits any more; the results per list position.
std::map<size_t, std::vector<std::u16string>> collect(ServerPlugins& plugins) {
  std::map<size_t, std::vector<std::u16string>> results;
  std::vector<bool> ended(plugins.size(), false);
  const bool all_ended = eventually([&] {
    bool all = true;
    for (size_t i = 0; i < plugins.size(); ++i) {
      if (ended[i]) continue;
      SearchSlot& r = *plugins.record(i);
      const bool finished = plugins.search_finished(r);  // before looking at the slot
      if (auto text = plugins.take_result(r)) {
        results[i].push_back(*text);
        all = false;
      } else if (finished) {
        ended[i] = true;
      } else {
        all = false;
      }
    }
    return all;
  });
  EXPECT_TRUE(all_ended);
  return results;
}

TEST(ServerPluginsSearchTest, EveryPluginSearchesAndHandsOverItsRecordsInOrder) {
  PluginFolder folder;
  folder.add_library(kFixturePlugin, "lunbi.so");
  folder.add_library(kBarePlugin, "merlet.so");  // no GetPageSearch: no thread
  folder.add_library(kFixturePlugin, "pelvar.so");
  const auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 3u);

  plugins->start_search(u"records=25", false);
  for (size_t i = 0; i < 3; ++i) {
    const SearchSlot& r = *plugins->record(i);
    EXPECT_EQ(r.search_started, 1);
    EXPECT_EQ(text_of(r.search_text), u"records=25");
    EXPECT_EQ(r.search_thread != nullptr, i != 1);
  }
  EXPECT_TRUE(plugins->search_finished(*plugins->record(1)));

  const auto results = collect(*plugins);
  std::vector<std::u16string> lunbi, pelvar;
  for (int n = 1; n <= 25; ++n) {
    lunbi.push_back(record_text(u"lunbi", n));
    pelvar.push_back(record_text(u"pelvar", n));
  }
  EXPECT_EQ(results.count(1), 0u);
  EXPECT_EQ(results.at(0), lunbi);
  EXPECT_EQ(results.at(2), pelvar);
  EXPECT_EQ(plugin::load_acquire(plugins->record(0)->current_search_id), 1);
  EXPECT_EQ(plugins->record(1)->current_search_id, 0);

  // A second search in the same records starts over.
  plugins->start_search(u"records=2 delay=2", false);
  const auto again = collect(*plugins);
  EXPECT_EQ(again.at(0), (std::vector{record_text(u"lunbi", 1), record_text(u"lunbi", 2)}));
  EXPECT_EQ(again.at(2), (std::vector{record_text(u"pelvar", 1), record_text(u"pelvar", 2)}));
}

TEST(ServerPluginsSearchTest, StartingASearchResetsTheSlotAndCountsSongJobs) {
  PluginFolder folder;
  folder.add_library(kFixturePlugin, "lunbi.so");
  folder.add_library(kBarePlugin, "pelvar.so");
  const auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 2u);
  SearchSlot& bare = *plugins->record(1);

  // A record left waiting from before is dropped.
  std::memcpy(bare.result_block, u"old", sizeof(u"old"));
  plugin::store_release(bare.result_slot_free, 0);

  const struct {
    bool song;
    intptr_t count;
  } steps[] = {{true, 1}, {false, 1}, {true, 2}, {false, 2}};
  for (const auto& step : steps) {
    plugins->start_search(u"records=0", step.song);
    EXPECT_EQ(text_of(bare.result_block), u"");
    EXPECT_EQ(bare.result_slot_free, 1);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(plugins->record(i)->song_search_count, step.count) << i;
    }
    ASSERT_TRUE(eventually([&] { return plugins->search_finished(*plugins->record(0)); }));
  }
}

TEST(ServerPluginsSearchTest, APluginStillSearchingIsLeftOutOfTheNextSearch) {
  PluginFolder folder;
  folder.add_library(kFixturePlugin, "lunbi.so");
  folder.add_library(kBarePlugin, "pelvar.so");
  const auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 2u);
  SearchSlot& lunbi = *plugins->record(0);
  SearchSlot& bare = *plugins->record(1);

  plugins->start_search(u"records=1 delay=3000", true);  // lunbi waits before its record
  plugins->start_search(u"records=1", true);
  EXPECT_EQ(text_of(lunbi.search_text), u"records=1 delay=3000");
  EXPECT_EQ(lunbi.song_search_count, 1);
  EXPECT_FALSE(plugins->search_finished(lunbi));
  EXPECT_EQ(text_of(bare.search_text), u"records=1");
  EXPECT_EQ(bare.song_search_count, 2);

  plugins->stop_searches();
  EXPECT_TRUE(eventually([&] { return plugins->search_finished(lunbi); }));
}

TEST(ServerPluginsSearchTest, TheSearchTextIsCutToWhatItsBlockHolds) {
  PluginFolder folder;
  folder.add_library(kBarePlugin, "corvan.so");
  const auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 1u);
  const SearchSlot& r = *plugins->record(0);
  const size_t limit = ServerPlugins::kSearchTextLimit;
  ASSERT_EQ(limit, 5000u);

  const std::u16string a(limit - 1, u'a');
  const std::u16string smile = u"\U0001F600";
  const struct {
    std::u16string text;
    std::u16string stored;
  } cases[] = {
      {u"ABBA \u2013 Waterloo", u"ABBA \u2013 Waterloo"},
      {std::u16string(12000, u'b'), std::u16string(limit, u'b')},
      {std::u16string(limit, u'c'), std::u16string(limit, u'c')},
      {a + smile, a},  // half a pair is not kept
      {u"", u""},
      {u"short again", u"short again"},
  };
  for (const auto& c : cases) {
    plugins->start_search(c.text, false);
    EXPECT_EQ(text_of(r.search_text), c.stored) << c.text.size();
  }
}

TEST(ServerPluginsSearchTest, StoppingEndsSearchesThatHonourTheKillList) {
  PluginFolder folder;
  folder.add_library(kFixturePlugin, "lunbi.so");
  folder.add_library(kFixturePlugin, "pelvar.so");
  folder.add_library(kBarePlugin, "gannix.so");
  const auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 3u);

  plugins->start_search(u"endless delay=1", false);
  // Both searches are running: each hands over records for as long as they are taken.
  for (size_t i = 0; i < 2; ++i) {
    SearchSlot& r = *plugins->record(i);
    for (int n = 1; n <= 3; ++n) {
      std::optional<std::u16string> got;
      ASSERT_TRUE(eventually([&] { return (got = plugins->take_result(r)).has_value(); }));
      EXPECT_EQ(*got, record_text(i == 0 ? u"lunbi" : u"pelvar", n));
    }
    EXPECT_FALSE(plugins->search_finished(r));
  }

  plugins->stop_searches();
  for (size_t i = 0; i < 2; ++i) {
    const SearchSlot& r = *plugins->record(i);
    EXPECT_TRUE(eventually([&] { return plugins->search_finished(r); })) << i;
    // The search found its entry and took it off the list.
    EXPECT_EQ(plugin::load_acquire(r.pending_kill_count), 0);
    EXPECT_EQ(text_of(r.kill_list), u"");
  }
  // A plug-in without a search thread is told all the same.
  EXPECT_EQ(text_of(plugins->record(2)->kill_list), u"\n1\n");
  EXPECT_EQ(plugins->record(2)->pending_kill_count, 1);
  // Stopping again leaves an entry not yet taken as the only one.
  plugins->stop_searches();
  EXPECT_EQ(text_of(plugins->record(2)->kill_list), u"\n1\n");
  EXPECT_EQ(plugins->record(2)->pending_kill_count, 1);
  // The registry goes with no thread object left joinable.
}

TEST(ServerPluginsSearchTest, ARegistryGoneBeforeItsSearchesLeavesTheirRecordsUsable) {
  PluginFolder folder;
  folder.add_library(kFixturePlugin, "pelvar.so");
  auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 1u);
  SearchSlot* r = plugins->record(0);

  plugins->start_search(u"endless", false);
  ASSERT_TRUE(eventually([&] { return plugin::load_acquire(r->result_slot_free) == 0; }));
  plugins.reset();  // returns at once, the search still running

  // The record is still there for the search, which still honours its kill list.
  std::memcpy(r->kill_list, u"\n1\n", sizeof(u"\n1\n"));
  plugin::fetch_add(r->pending_kill_count, 1);
  EXPECT_TRUE(eventually([&] { return plugin::load_acquire(r->pending_kill_count) == 0; }));
}

}  // namespace
}  // namespace qv::agent
