// Catalog parsing, search matching and the shared page text helpers.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "outside/web/catalog.h"
#include "outside/web/page_text.h"
#include "outside/web/search.h"
#include "tests/outside/web/web_fixture.h"

namespace qv::web {
namespace {

Catalog fixture() {
  Catalog c;
  std::string error;
  EXPECT_TRUE(parse_catalog(fixture_catalog_text(), c, error)) << error;
  return c;
}

TEST(Catalog, ExpandsEachVideoLineToOneEntryPerSiteWithUniqueIds) {
  const Catalog c = fixture();
  ASSERT_EQ(c.songs.size(), 2u + kManyVoices);
  EXPECT_EQ(c.songs[0].artist, "Zoë & The Foxes");
  EXPECT_EQ(c.songs[0].seconds, 194);
  // 7 sites for each official video, plus the live one on tarvik.
  EXPECT_EQ(c.videos.size(), 7u * (2 + kManyVoices) + 1);
  std::set<std::string> ids;
  for (const Video& v : c.videos) EXPECT_TRUE(ids.insert(v.id).second) << v.id;
  const Video& live = c.videos[7];
  EXPECT_EQ(live.site, "tarvik");
  EXPECT_EQ(live.kind, "live");
  EXPECT_EQ(live.seconds, 280);
  EXPECT_EQ(live.channels, 1);
  EXPECT_EQ(live.audio_kbps, 128);
  EXPECT_EQ(live.song, 0u);
  EXPECT_TRUE(c.videos[8].no_link);
  EXPECT_FALSE(c.videos[0].no_link);
}

TEST(Catalog, RejectsMalformedLinesNamingTheLine) {
  const std::string song = "song|a|Artist|Title|3:00\n";
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"video|official|T|3:00|1|50|128|stereo|tarvik|\n", "line 1"},  // no song yet
      {song + "song|a|Other|Song|2:00\n", "line 2"},                   // duplicate id
      {song + "song|b|Artist|Title|3:0\n", "line 2"},                  // bad length
      {song + "video|official|T|3:00|1|50|128|stereo|tarvik\n", "line 2"},  // 9 fields
      {song + "video|official|T|3:00|1|150|128|stereo|tarvik|\n", "line 2"},  // rating > 100
      {song + "video|official|T|3:00|x|50|128|stereo|tarvik|\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|quad|tarvik|\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|stereo|vimeo|\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|stereo||\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|stereo|tarvik|shiny\n", "line 2"},
      {"# c\n\nmovie|x\n", "line 3"},
  };
  for (const auto& c : cases) {
    Catalog out;
    std::string error;
    EXPECT_FALSE(parse_catalog(c.text, out, error)) << c.text;
    EXPECT_EQ(error.rfind(c.line + ":", 0), 0u) << error;
  }
}

TEST(Catalog, ShippedCatalogLoadsAndCoversEverySite) {
  Catalog c;
  std::string error;
  ASSERT_TRUE(load_catalog(QUAVERLY_STAGE_DIR "/catalog.txt", c, error)) << error;
  EXPECT_GE(c.songs.size(), 24u);
  for (std::string_view site : kSites) {
    EXPECT_FALSE(search(c, site, "lanterns").empty()) << site;
    EXPECT_EQ(search(c, site, "nowhere link").size(), 1u) << site;
  }
  EXPECT_GT(search(c, "kestane", "lanterns").size(), 50u);  // more than one page
  Catalog missing;
  EXPECT_FALSE(load_catalog("/nonexistent/catalog.txt", missing, error));
}

TEST(Catalog, LengthsRoundTrip) {
  EXPECT_EQ(format_length(0), "0:00");
  EXPECT_EQ(format_length(225), "3:45");
  EXPECT_EQ(format_length(684), "11:24");
  EXPECT_EQ(parse_length("11:24"), 684);
  for (const char* bad : {"", "3", "3:5", "3:60", "a:00", "3:000", ":30"})
    EXPECT_EQ(parse_length(bad), -1) << bad;
}

TEST(Search, MatchesEveryWordCaseInsensitivelyOnArtistAndTitle) {
  const Catalog c = fixture();
  const struct {
    const char* query;
    std::size_t tarvik_hits;
  } cases[] = {
      {"zoë", 2},           {"ZOË crème", 2}, {"  foxes   LIVE ", 1}, {"foxes rock", 0},
      {"", 0},              {"   ", 0},       {"many voices", kManyVoices},
      {"track 11", 1 + 10},  // "Track 11" and "Track 110".."Track 119"
  };
  for (const auto& k : cases) EXPECT_EQ(search(c, "tarvik", k.query).size(), k.tarvik_hits) << k.query;
  EXPECT_EQ(search(c, "osprel", "zoë").size(), 1u);  // the live video is on tarvik only
  EXPECT_TRUE(search(c, "nosuchsite", "zoë").empty());
}

TEST(Search, SliceClipsToTheList) {
  const Catalog c = fixture();
  const auto hits = search(c, "corvan", "many voices");
  EXPECT_EQ(slice(hits, 0, 50).size(), 50u);
  EXPECT_EQ(slice(hits, 100, 50).size(), 20u);
  EXPECT_EQ(slice(hits, 100, 50)[0], hits[100]);
  EXPECT_TRUE(slice(hits, 120, 50).empty());
  EXPECT_TRUE(slice(hits, -20, 50).empty());
  EXPECT_TRUE(slice(hits, 0, 0).empty());
}

TEST(PageText, EscapesAndGroups) {
  EXPECT_EQ(html_escape("Rock & \"Roll\" <3 'n'"), "Rock &amp; &quot;Roll&quot; &lt;3 &#039;n&#039;");
  EXPECT_EQ(html_escape_ascii("Zoë & 🎵"), "Zo&#235; &amp; &#127925;");
  EXPECT_EQ(group_thousands(0, '.'), "0");
  EXPECT_EQ(group_thousands(999, '.'), "999");
  EXPECT_EQ(group_thousands(1000, ','), "1,000");
  EXPECT_EQ(group_thousands(1234567, '.'), "1.234.567");
  EXPECT_EQ(json_escape("a/b \"c\" \\ \n\x01"), "a\\/b \\\"c\\\" \\\\ \\n\\u0001");
  EXPECT_EQ(form_field("mySearch=zo%C3%AB+%26+co&offset=40", "mySearch"), "zoë & co");
  EXPECT_EQ(form_field("mySearch=zo\xEB+%E9t%E9", "mySearch"), "zoë été");  // Latin-1
  EXPECT_EQ(form_field("mySearch=a&offset=40", "offset"), "40");
  EXPECT_EQ(form_field("mySearch=a&offset", "offset"), "");
  EXPECT_EQ(form_field("xmySearch=a", "mySearch"), "");
}

}  // namespace
}  // namespace qv::web
