// Loading the site plug-ins, routing URLs to them, their results and GetMovieFLV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/agent/server_plugins/registry_setup.h"

namespace qv::agent {
namespace {

using plugin::SearchSlot;
using test::PluginFolder;
using text::zview;

// True when every byte of the block is zero. A zero length counts as true.
bool all_zero(const void* block, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(block);
  return std::all_of(p, p + bytes, [](unsigned char b) { return b == 0; });
}

TEST(ServerPluginsLoadTest, SiteTableHoldsTheNineSitesInOrder) {
  ServerPlugins plugins;
  // Only the table is filled; nothing is loaded, so the order checked is the table's own.
  plugins.fill_site_table();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"corvan.so", "corvan.example"}, {"lunbi.so", "lunbi.example"},
      {"ibisco.so", "ibisco.example"}, {"osprel.so", "osprel.example"},
      {"merlet.so", "merlet.example"}, {"pelvar.so", "pelvar.example"},
      {"sabrel.so", "sabrel.example"}, {"harlen.so", "harlen.example"},
      {"gannix.so", "gannix.example"}};
  ASSERT_EQ(plugins.site_table().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(plugins.site_table()[i].file_name, expected[i].first);
    EXPECT_EQ(plugins.site_table()[i].site_domain, expected[i].second);
  }
}

TEST(ServerPluginsLoadTest, TheOnePluginThereGetsARecordReadyForSearches) {
  PluginFolder folder;
  folder.add_library(kFixturePlugin, "pelvar.so");
  auto* session = reinterpret_cast<qinet*>(0x5eed);
  const auto plugins = load_from(folder, session);

  ASSERT_EQ(plugins->size(), 1u);
  // An index past the loaded records gives nullptr instead of failing.
  EXPECT_EQ(plugins->record(1), nullptr);
  const SearchSlot& r = *plugins->record(0);
  EXPECT_EQ(zview(r.site_domain), u"pelvar.example");
  EXPECT_EQ(zview(r.file_name), u"pelvar.so");
  EXPECT_NE(r.library, nullptr);
  // 1 marks the result slot as free, with no record waiting.
  EXPECT_EQ(r.result_slot_free, 1);

  struct Block {
    const void* block;
    size_t bytes;
  } blocks[] = {{r.result_block, plugin::kResultBlockBytes},
                {r.kill_list, plugin::kKillListBlockBytes},
                {r.search_text, plugin::kSearchTextBlockBytes},
                {r.extra_parameters, plugin::kExtraParametersBlockBytes}};
  // Each shared block is allocated and starts zeroed for its full size.
  for (const Block& b : blocks) {
    ASSERT_NE(b.block, nullptr);
    EXPECT_TRUE(all_zero(b.block, b.bytes));
  }

  EXPECT_NE(r.get_page_search, nullptr);
  // A missing export leaves its pointer null, so callers must check it before calling.
  EXPECT_EQ(r.get_page_search_ex, nullptr) << "the fixture has no GetPageSearchEx";
  EXPECT_NE(r.is_url_video, nullptr);
  EXPECT_NE(r.get_movie_flv, nullptr);

  // Everything a new record does not set is zero, the reserved areas included.
  SearchSlot expected;
  // memset zeroes padding too, so the whole-struct memcmp compares only the fields set below and
  // fails on any stray byte.
  std::memset(&expected, 0, sizeof expected);
  expected.result_block = r.result_block;
  expected.result_slot_free = 1;
  expected.kill_list = r.kill_list;
  expected.file_name = r.file_name;
  expected.library = r.library;
  expected.site_domain = r.site_domain;
  expected.search_text = r.search_text;
  expected.extra_parameters = r.extra_parameters;
  expected.get_page_search = r.get_page_search;
  expected.is_url_video = r.is_url_video;
  expected.get_movie_flv = r.get_movie_flv;
  EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);

  // Loading calls the fixture's initSide exactly once, and the fixture logs that call.
  EXPECT_EQ(folder.log_lines(), std::vector<std::string>{"pelvar.so initSide 24301"});
}

TEST(ServerPluginsLoadTest, OnlyLoadableFilesOfTheTableCountInTableOrder) {
  PluginFolder folder;
  // Each of the first three files fails in its own way: it is empty, it is a directory, or it is
  // not a library. All are skipped.
  folder.add_file("corvan.so", "");                       // zero bytes
  folder.add_folder("lunbi.so");                          // not a file
  folder.add_file("ibisco.so", "this is not a library");  // does not load
  folder.add_library(kBarePlugin, "gannix.so");
  folder.add_library(kFixturePlugin, "pelvar.so");
  folder.add_library(kFixturePlugin, "wrenlo.so");        // not in the table
  const auto plugins = load_from(folder);

  // Only pelvar and gannix count. Records follow table order (pelvar before gannix), not the order
  // the files were added.
  ASSERT_EQ(plugins->size(), 2u);
  EXPECT_EQ(zview(plugins->record(0)->file_name), u"pelvar.so");
  EXPECT_EQ(zview(plugins->record(1)->file_name), u"gannix.so");
  EXPECT_EQ(zview(plugins->record(1)->site_domain), u"gannix.example");
  // The bare library loads but has no GetPageSearch, so its pointer stays null.
  EXPECT_EQ(plugins->record(1)->get_page_search, nullptr);
  // Both libraries were loaded without a session, and each logs initSide 0.
  EXPECT_EQ(folder.log_lines(),
            (std::vector<std::string>{"pelvar.so initSide 0", "gannix.so initSide 0"}));
}

TEST(ServerPluginsLoadTest, WithoutAPluginFolderThereIsNothingToAsk) {
  ServerPlugins plugins;
  plugins.fill_site_table();
  // A missing folder loads nothing. Routing, starting and stopping must still work on the empty
  // registry.
  plugins.load(nullptr, "/nonexistent/quaverly");
  EXPECT_EQ(plugins.size(), 0u);
  EXPECT_EQ(plugins.record(0), nullptr);
  EXPECT_EQ(plugins.route_url(u"http://pelvar.example/watch/1"), nullptr);
  plugins.start_search(u"records=3", true);
  plugins.stop_searches();
}

TEST(ServerPluginsLoadTest, TheFirstPluginInTableOrderThatAcceptsTheUrlWins) {
  PluginFolder folder;
  folder.add_library(kBarePlugin, "corvan.so");  // no IsURLVideo: never chosen
  folder.add_library(kFixturePlugin, "lunbi.so");
  folder.add_library(kFixturePlugin, "pelvar.so");
  const auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 3u);
  SearchSlot* lunbi = plugins->record(1);
  SearchSlot* pelvar = plugins->record(2);

  const struct {
    const char16_t* url;
    SearchSlot* chosen;
  } cases[] = {
      {u"http://shared.example/watch/7", lunbi},  // both accept it
      {u"http://pelvar.example/watch/1", pelvar},
      {u"http://lunbi.example/watch/1", lunbi},
      {u"http://corvan.example/watch/1", nullptr},
      {u"http://elsewhere.example/", nullptr},
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plugins->route_url(c.url), c.chosen) << text::utf16_to_utf8(c.url);
  }
}

TEST(ServerPluginsLoadTest, TakingAResultHandsTheSlotBackAndEmptyRecordsCount) {
  PluginFolder folder;
  folder.add_library(kBarePlugin, "corvan.so");
  const auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 1u);
  SearchSlot& r = *plugins->record(0);

  // A free slot means nothing waits, so take_result gives nullopt rather than an empty string.
  EXPECT_EQ(plugins->take_result(r), std::nullopt) << "the slot is free: nothing waits";

  // What a plug-in does: write the record, then publish it.
  std::memcpy(r.result_block, u"1\nA record\n", sizeof(u"1\nA record\n"));
  // Setting result_slot_free to 0 with release order publishes the block written just before it.
  plugin::store_release(r.result_slot_free, 0);
  EXPECT_EQ(plugins->take_result(r), u"1\nA record\n");
  // Taking the record frees the slot again and zeroes the whole block for the next one.
  EXPECT_EQ(r.result_slot_free, 1);
  EXPECT_TRUE(all_zero(r.result_block, plugin::kResultBlockBytes));

  plugin::store_release(r.result_slot_free, 0);
  // A published but empty record gives an empty string, which is not the same as nullopt.
  EXPECT_EQ(plugins->take_result(r), u"");
  EXPECT_EQ(r.result_slot_free, 1);

  // A record without its terminator is read up to the end of the block.
  std::fill_n(static_cast<char16_t*>(r.result_block), plugin::kResultBlockBytes / 2, u'x');
  plugin::store_release(r.result_slot_free, 0);
  EXPECT_EQ(plugins->take_result(r), std::u16string(plugin::kResultBlockBytes / 2, u'x'));
}

TEST(ServerPluginsLoadTest, MovieFlvSeesTheExtendedMarkerAndIsTrimmed) {
  PluginFolder folder;
  folder.add_library(kBarePlugin, "corvan.so");
  folder.add_library(kFixturePlugin, "pelvar.so");
  const auto plugins = load_from(folder);
  ASSERT_EQ(plugins->size(), 2u);

  // The fixture's answer is returned trimmed. Its second line shows that the plug-in was called
  // with the extended marker.
  EXPECT_EQ(plugins->movie_flv(*plugins->record(1), u"http://pelvar.example/watch/3", u"pass",
                               u"Known Title"),
            u"http://media.example/pelvar.flv\nTitle+extended\nhttp://pelvar.example/watch/3\n"
            u"pass\nKnown Title");
  // The bare library has no GetMovieFLV, so asking it gives an empty string.
  EXPECT_EQ(plugins->movie_flv(*plugins->record(0), u"http://corvan.example/watch/3", u"", u""),
            u"");
}

}  // namespace
}  // namespace qv::agent
