// Catalog parsing, search matching and the shared page text helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "outside/web/catalog.h"
#include "outside/web/page_text.h"
#include "outside/web/search.h"
#include "outside/web/video_facts.h"
#include "tests/outside/web/web_fixture.h"

namespace qv::web {
namespace {

// EXPECT_TRUE rather than ASSERT_TRUE is used because gtest's ASSERT macros work only in functions
// that return void. A parse failure therefore still returns whatever c holds.
Catalog fixture() {
  Catalog c;
  std::string error;
  EXPECT_TRUE(parse_catalog(fixture_catalog_text(), c, error)) << error;
  return c;
}

// Each video line becomes one entry per site, kept together in line order. With kManyVoices
// many-voices songs, that makes 7 × (2 + kManyVoices) official entries plus the single tarvik live
// one. The live line follows the first song's seven entries, so it sits at index 7, and the
// no-link line's first entry follows it at index 8. set::insert returning false marks a repeated
// id.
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

// Every site in kSites must find "lanterns" and exactly one "nowhere link" hit. Kestane needs more
// than 50 "lanterns" hits so that paging past the first page is exercised. A missing file makes
// load_catalog return false.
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

// Pointers to the nine bool flags let the next test check every flag in one loop. A flag added to
// Video but not listed here goes unchecked.
constexpr bool Video::*kFlagMembers[] = {&Video::no_link, &Video::vp6,     &Video::not_media,
                                         &Video::adult,   &Video::refused, &Video::embed,
                                         &Video::url_error, &Video::not_flv, &Video::no_player};

// For each flags word, both entries of the "osprel corvan" line must have exactly that flag set
// and no other. An empty field sets none. Extra spaces around and between words are accepted.
TEST(Catalog, ReadsEachFlagOntoEverySiteOfItsLine) {
  const std::string song = "song|a|Artist|Title|3:00\n";
  const struct {
    const char* flags;
    std::vector<bool Video::*> set;
  } cases[] = {
      {"nolink", {&Video::no_link}},     {"vp6", {&Video::vp6}},
      {"notmedia", {&Video::not_media}}, {"adult", {&Video::adult}},
      {"refused", {&Video::refused}},    {"embed", {&Video::embed}},
      {"urlerror", {&Video::url_error}}, {"notflv", {&Video::not_flv}},
      {"noplayer", {&Video::no_player}}, {"", {}},
      {" adult  noplayer ", {&Video::adult, &Video::no_player}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Catalog out;
    std::string error;
    ASSERT_TRUE(parse_catalog(song + "video|official|T|3:00|1|50|128|stereo|osprel corvan|" +
                                  c.flags + "\n",
                              out, error))
        << error;
    ASSERT_EQ(out.videos.size(), 2u);
    for (const Video& v : out.videos) {
      for (bool Video::*member : kFlagMembers) {
        const bool wanted = std::find(c.set.begin(), c.set.end(), member) != c.set.end();
        EXPECT_EQ(v.*member, wanted) << v.id;
      }
    }
  }
  // An embedded player shows the same upload on corvan: the line must carry both sites.
  for (const char* sites : {"osprel tarvik", "corvan", "osprel"}) {
    Catalog out;
    std::string error;
    EXPECT_FALSE(parse_catalog(song + "video|official|T|3:00|1|50|128|stereo|" + sites + "|embed\n",
                               out, error))
        << sites;
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
  }
}

// site_index counts a site's entries in catalog order. On tarvik, zfv1ta is 0, the live zfv2ta is
// 1 and the no-link video takes 2, so m0v1ta is 3. Corvan has no live entry, so m0v1co is 2.
// same_upload_on finds the entry with the same upload on another site, and finds nothing for the
// tarvik-only live video. An unknown or empty id gives nullptr.
TEST(Catalog, NumbersVideosPerSiteAndKeepsTheUploadId) {
  const Catalog c = fixture();
  const Video* first = find_video(c, "zfv1ta");
  const Video* live = find_video(c, "zfv2ta");
  const Video* many = find_video(c, "m0v1ta");
  ASSERT_TRUE(first && live && many);
  EXPECT_EQ(first->site_index, 0u);
  EXPECT_EQ(live->site_index, 1u);
  EXPECT_EQ(many->site_index, 3u);  // after the video without a link
  EXPECT_EQ(find_video(c, "m0v1co")->site_index, 2u);
  EXPECT_EQ(first->upload, "zfv1");
  EXPECT_EQ(same_upload_on(c, *first, "corvan"), find_video(c, "zfv1co"));
  EXPECT_EQ(same_upload_on(c, *live, "corvan"), nullptr);
  EXPECT_EQ(find_video(c, "zfv9ta"), nullptr);
  EXPECT_EQ(find_video(c, ""), nullptr);
}

// For each flag, the shipped catalog must set it on at least one video of the site named beside
// it.
TEST(Catalog, ShippedCatalogShowsEveryBehaviourOnRealSongs) {
  Catalog c;
  std::string error;
  ASSERT_TRUE(load_catalog(QUAVERLY_STAGE_DIR "/catalog.txt", c, error)) << error;
  const auto any = [&](auto pred) { return std::any_of(c.videos.begin(), c.videos.end(), pred); };
  const struct {
    bool Video::*flag;
    const char* site;  // where the flag shows
  } uses[] = {{&Video::vp6, "tarvik"},        {&Video::vp6, "kestane"},
              {&Video::not_media, "corvan"},  {&Video::not_media, "pelvar"},
              {&Video::adult, "tarvik"},      {&Video::refused, "tarvik"},
              {&Video::embed, "osprel"},      {&Video::url_error, "kestane"},
              {&Video::not_flv, "kestane"},   {&Video::no_player, "lunbi"}};
  for (const auto& u : uses) {
    EXPECT_TRUE(any([&](const Video& v) { return v.*u.flag && v.site == u.site; })) << u.site;
  }
  // Both forms of the alternating pages occur where the flag makes them matter.
  for (std::size_t parity : {0u, 1u}) {
    EXPECT_TRUE(any([&](const Video& v) {
      return v.no_player && v.site == "lunbi" && v.site_index % 2 == parity;
    }));
  }
  EXPECT_TRUE(any([](const Video& v) { return v.site == "kestane" && v.site_index % 5 == 4; }));

  // The media probe's song: its corvan uploads cover each case once.
  const auto song = std::find_if(c.songs.begin(), c.songs.end(),
                                 [](const Song& s) { return s.title == "Signal Fires"; });
  ASSERT_NE(song, c.songs.end());
  const std::size_t index = static_cast<std::size_t>(song - c.songs.begin());
  std::vector<const Video*> probe;
  for (const Video& v : c.videos)
    if (v.song == index && v.site == "corvan") probe.push_back(&v);
  // has demands exactly one match, so a second matching upload fails just as none would.
  const auto has = [&](auto pred) { return std::count_if(probe.begin(), probe.end(), pred) == 1; };
  const auto plain = [](const Video* v) { return !v->vp6 && !v->not_media; };
  EXPECT_TRUE(has([&](const Video* v) {
    return v->seconds == 225 && v->audio_kbps == 128 && v->channels == 2 && plain(v);
  }));
  EXPECT_TRUE(has([](const Video* v) { return v->seconds == 120; }));
  EXPECT_TRUE(has([](const Video* v) { return v->seconds == 600; }));
  for (int kbps : {96, 192, 64})
    EXPECT_TRUE(has([&](const Video* v) { return v->audio_kbps == kbps && plain(v); })) << kbps;
  EXPECT_TRUE(has([](const Video* v) { return v->channels == 1; }));
  EXPECT_TRUE(has([](const Video* v) { return v->vp6; }));
  EXPECT_TRUE(has([](const Video* v) { return v->not_media; }));
  // Apart from the 120-second and 600-second uploads, every corvan upload of this song must lie
  // strictly between those two lengths.
  for (const Video* v : probe) {
    if (v->seconds != 120 && v->seconds != 600) {
      EXPECT_GT(v->seconds, 120) << v->id;
      EXPECT_LT(v->seconds, 600) << v->id;
    }
  }
}

// Uploader, upload date and description come from the upload, so they match across sites, while
// the live video's description differs. Tags are artist, title and kind. date_dotted writes
// zero-padded dd.mm.yyyy, so the year starts after the six characters "dd.mm.".
TEST(VideoFacts, OneUploadTellsTheSameOnEverySite) {
  const Catalog c = fixture();
  const Video& wrenlo = *find_video(c, "zfv1wr");
  const Video& corvan = *find_video(c, "zfv1co");
  const Video& live = *find_video(c, "zfv2ta");
  EXPECT_EQ(uploader(wrenlo), uploader(corvan));
  EXPECT_EQ(date_iso(upload_date(wrenlo)), date_iso(upload_date(corvan)));
  EXPECT_EQ(description(c, wrenlo), description(c, corvan));
  EXPECT_NE(description(c, wrenlo), description(c, live));
  EXPECT_EQ(tags(c, live), (std::vector<std::string>{"Zoë & The Foxes", "Crème Brûlée", "live"}));
  const Date d = upload_date(live);
  EXPECT_EQ(date_dotted(d).substr(6), std::to_string(d.year));
  EXPECT_EQ(date_dotted({2009, 3, 5}), "05.03.2009");
  EXPECT_EQ(date_iso({2009, 3, 5}), "2009-03-05");
}

// Seconds are always two digits, while minutes are neither padded nor capped: 684 is 11 × 60 + 24,
// giving "11:24". parse_length returns -1 for an empty string, a missing colon, one- or
// three-digit seconds, seconds of 60, a non-digit, or missing minutes.
TEST(Catalog, LengthsRoundTrip) {
  EXPECT_EQ(format_length(0), "0:00");
  EXPECT_EQ(format_length(225), "3:45");
  EXPECT_EQ(format_length(684), "11:24");
  EXPECT_EQ(parse_length("11:24"), 684);
  for (const char* bad : {"", "3", "3:5", "3:60", "a:00", "3:000", ":30"})
    EXPECT_EQ(parse_length(bad), -1) << bad;
}

// All words must match, ignoring case, including "Ë" against "ë". Words match as substrings, so
// "track 11" finds Track 11 and Track 110 to 119, 11 hits. An empty or blank query finds nothing,
// as does an unknown site.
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

// The expected sizes imply 120 hits. Offset 0 takes 50, offset 100 is clipped to the remaining 20,
// and an offset at the end, a negative offset or a count of 0 give an empty list.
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
  EXPECT_EQ(percent_encode("Zoë & a.b_c-d/é"), "Zo%C3%AB%20%26%20a.b_c-d%2F%C3%A9");
  EXPECT_EQ(latin1_with_references("Zoë Мир 🎵"), "Zo\xEB &#1052;&#1080;&#1088; &#127925;");
}

}  // namespace
}  // namespace qv::web
