// Catalog parsing, search matching and the shared page text helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include "testworld/web/catalog.h"
#include "testworld/web/page_text.h"
#include "testworld/web/search.h"
#include "testworld/web/video_facts.h"
#include "tests/testworld/web/web_fixture.h"

namespace qv::web {
namespace {

// Uses EXPECT rather than ASSERT because the function returns a value; a parse failure is recorded
// and the test goes on with whatever was parsed.
Catalog fixture() {
  Catalog c;
  std::string error;
  EXPECT_TRUE(parse_catalog(fixture_catalog_text(), c, error)) << error;
  return c;
}

TEST(Catalog, ExpandsEachVideoLineToOneEntryPerSiteWithUniqueIds) {
  const Catalog c = fixture();
  // The fixture holds two named songs plus kManyVoices generated ones.
  ASSERT_EQ(c.songs.size(), 2u + kManyVoices);
  EXPECT_EQ(c.songs[0].artist, "Zoë & The Foxes");
  EXPECT_EQ(c.songs[0].seconds, 194);
  // 7 sites for each official video, plus the live one on tarvik.
  EXPECT_EQ(c.videos.size(), 7u * (2 + kManyVoices) + 1);
  std::set<std::string> ids;
  // set::insert reports false for an id seen before, and the message names the duplicate.
  for (const Video& v : c.videos) EXPECT_TRUE(ids.insert(v.id).second) << v.id;
  // The first song's official line expands to videos 0 to 6, one per site, so index 7 is the next
  // line's single tarvik entry and index 8 comes after it.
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

// Every case must fail, and the error must begin with the number of the line at fault.
TEST(Catalog, RejectsMalformedLinesNamingTheLine) {
  const std::string song = "song|a|Artist|Title|3:00\n";
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"video|official|T|3:00|1|50|128|stereo|tarvik|\n", "line 1"},          // no song yet
      {song + "song|a|Other|Song|2:00\n", "line 2"},                          // duplicate id
      {song + "song|b|Artist|Title|3:0\n", "line 2"},                         // bad length
      {song + "video|official|T|3:00|1|50|128|stereo|tarvik\n", "line 2"},    // 9 fields
      {song + "video|official|T|3:00|1|150|128|stereo|tarvik|\n", "line 2"},  // rating > 100
      {song + "video|official|T|3:00|x|50|128|stereo|tarvik|\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|quad|tarvik|\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|stereo|vimeo|\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|stereo||\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|stereo|tarvik|shiny\n", "line 2"},
      {"# c\n\nmovie|x\n", "line 3"},
      {song + "song|b|Artist|Title|0:00\n", "line 2"},  // a known length is never 0:00
      {song + "song|b|Artist|Title|\n", "line 2"},
      {song + "video|official|T|-|1|50|128|stereo|tarvik|\n", "line 2"},  // videos have lengths
      // A right video is playable media of 2:01 to 9:59, and the only one of its song.
      {song + "video|official|T|3:00|1|50|128|stereo|corvan|right notmedia\n", "line 2"},
      {song + "video|official|T|2:00|1|50|128|stereo|corvan|right\n", "line 2"},
      {song + "video|official|T|10:00|1|50|128|stereo|corvan|right\n", "line 2"},
      {song + "video|official|T|3:00|1|50|128|stereo|corvan|right\n" +
           "video|audio|T|3:00|1|50|128|stereo|lunbi|\nvideo|audio|T|3:00|1|50|128|stereo|"
           "pelvar|right\n",
       "line 4"},
      {song + "playlist|PL1|Name\n", "line 2"},
      {song + "playlist|PL 1|Name|a\n", "line 2"},
      {song + "playlist|PL/1|Name|a\n", "line 2"},
      {song + "playlist||Name|a\n", "line 2"},
      {song + "playlist|PL1||a\n", "line 2"},
      {song + "playlist|PL1|Name|a b\n", "line 2"},  // no song b
      {song + "playlist|PL1|Name|a\nplaylist|PL1|Other|a\n", "line 3"},
      {"playlist|PL1|Name|a\n" + song, "line 1"},  // the songs come first
  };
  // A fresh Catalog each time, so no earlier case leaves songs behind that would make a later one
  // pass or fail.
  for (const auto& c : cases) {
    Catalog out;
    std::string error;
    EXPECT_FALSE(parse_catalog(c.text, out, error)) << c.text;
    EXPECT_EQ(error.rfind(c.line + ":", 0), 0u) << error;
  }
}

// Each site must answer "lanterns" with at least one hit and "nowhere link" with exactly one, so
// every site's pages are reachable through the shipped data.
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
  // A missing file is a failure of load_catalog, not an empty catalog.
  EXPECT_FALSE(load_catalog("/nonexistent/catalog.txt", missing, error));
}

// Member pointers to the thirteen flags the tests check, so each case below can verify the flags
// it expects and also that every other listed flag stays false.
constexpr bool Video::*kFlagMembers[] = {
    &Video::no_link, &Video::vp6,       &Video::not_media, &Video::adult,     &Video::refused,
    &Video::embed,   &Video::url_error, &Video::not_flv,   &Video::no_player, &Video::right,
    &Video::lastfm,  &Video::unlisted,  &Video::twice};

// Each flag word sets exactly its own members, on every site of its line; repeated and surrounding
// spaces between words are tolerated, and an empty flag field sets none.
TEST(Catalog, ReadsEachFlagOntoEverySiteOfItsLine) {
  const std::string song = "song|a|Artist|Title|3:00\n";
  const struct {
    const char* flags;
    std::vector<bool Video::*> set;
  } cases[] = {
      {"nolink", {&Video::no_link}},
      {"vp6", {&Video::vp6}},
      {"notmedia", {&Video::not_media}},
      {"adult", {&Video::adult}},
      {"refused", {&Video::refused}},
      {"embed", {&Video::embed}},
      {"urlerror", {&Video::url_error}},
      {"notflv", {&Video::not_flv}},
      {"noplayer", {&Video::no_player}},
      {"right", {&Video::right}},
      {"lastfm", {&Video::lastfm}},
      {"unlisted", {&Video::unlisted}},
      {"twice", {&Video::twice}},
      {"", {}},
      {" adult  noplayer ", {&Video::adult, &Video::no_player}},
      {"right lastfm twice", {&Video::right, &Video::lastfm, &Video::twice}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Catalog out;
    std::string error;
    // The two sites "osprel corvan" are used for every case because the embed flag is only
    // accepted on a line carrying both, as the loop further down checks.
    ASSERT_TRUE(parse_catalog(song + "video|official|T|3:00|1|50|128|stereo|osprel corvan|" +
                                  c.flags + "\n",
                              out, error))
        << error;
    ASSERT_EQ(out.videos.size(), 2u);
    for (const Video& v : out.videos) {
      for (bool Video::*member : kFlagMembers) {
        const bool wanted = std::find(c.set.begin(), c.set.end(), member) != c.set.end();
        // v.*member reads the flag through the member pointer; the message names the expanded
        // video that differs.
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

// An unknown song length is written "-" and read as 0 seconds; playlist song lists are space
// separated, keep their order and repeats, tolerate double spaces, and may be empty.
TEST(Catalog, ReadsUnknownLengthsAndPlaylists) {
  Catalog c;
  std::string error;
  ASSERT_TRUE(
      parse_catalog("song|a|Artist|Known|3:00\n"
                    "song|b|Artist|Unknown|-\n"
                    "video|official|Artist - Unknown|3:10|1|50|128|stereo|corvan|right\n"
                    "playlist|PL_mix-1|Mix & Match|b a  b\n"
                    "playlist|PLnone|Nothing|\n",
                    c, error))
      << error;
  ASSERT_EQ(c.songs.size(), 2u);
  EXPECT_EQ(c.songs[0].seconds, 180);
  EXPECT_EQ(c.songs[1].seconds, 0);
  ASSERT_EQ(c.playlists.size(), 2u);
  EXPECT_EQ(c.playlists[0].id, "PL_mix-1");
  EXPECT_EQ(c.playlists[0].name, "Mix & Match");
  // "b a  b" names song b, then a, then b again, so the indexes are 1, 0, 1 in catalog order.
  EXPECT_EQ(c.playlists[0].songs, (std::vector<std::size_t>{1, 0, 1}));
  EXPECT_TRUE(c.playlists[1].songs.empty());
  EXPECT_EQ(find_playlist(c, "PLnone"), &c.playlists[1]);
  // Playlist ids are matched case-sensitively: "plnone" does not find "PLnone".
  EXPECT_EQ(find_playlist(c, "plnone"), nullptr);
  // A right video is accepted for a song of unknown length, since 3:10 lies inside the playable
  // range on its own.
  EXPECT_TRUE(c.videos[0].right);
}

// The cases fix the boundaries: 120 s and 600 s are not playable, 121 s and 599 s are, so playable
// means 2:01 to 9:59 of media; not_media overrides a good length and 0 s is never playable.
TEST(Catalog, PlayableMediaIsMediaOfTwoToTenMinutes) {
  const struct {
    int seconds;
    bool not_media;
    bool playable;
  } cases[] = {{120, false, false}, {121, false, true}, {599, false, true},
               {600, false, false}, {225, true, false}, {0, false, false}};
  for (const auto& k : cases) {
    Video v;
    v.seconds = k.seconds;
    v.not_media = k.not_media;
    EXPECT_EQ(playable(v), k.playable) << k.seconds << " " << k.not_media;
  }
}

// site_index counts a site's videos in catalog order, and an id is its upload followed by a site
// suffix, so "zfv1ta" and "zfv1co" share the upload "zfv1".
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
  // The live upload exists only on tarvik, so there is no corvan copy of it to return.
  EXPECT_EQ(same_upload_on(c, *live, "corvan"), nullptr);
  EXPECT_EQ(find_video(c, "zfv9ta"), nullptr);
  // An unknown id and an empty id both give nullptr.
  EXPECT_EQ(find_video(c, ""), nullptr);
}

// Checks that each behaviour flag occurs on at least one video of the site named beside it, so
// every site-specific case is exercised by real catalog songs.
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
  // site_index % 5 == 4 holds for kestane indexes 4, 9, 14 and so on.
  EXPECT_TRUE(any([](const Video& v) { return v.site == "kestane" && v.site_index % 5 == 4; }));

  // The media probe's song: its corvan uploads cover each case once.
  const auto song = std::find_if(c.songs.begin(), c.songs.end(),
                                 [](const Song& s) { return s.title == "Signal Fires"; });
  ASSERT_NE(song, c.songs.end());
  // The iterator distance is the song's index, the same number a Video stores in its song field.
  const std::size_t index = static_cast<std::size_t>(song - c.songs.begin());
  std::vector<const Video*> probe;
  for (const Video& v : c.videos)
    if (v.song == index && v.site == "corvan") probe.push_back(&v);
  // has demands exactly one match, so each probe case appears once and not twice.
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
  // Apart from the two boundary uploads of 120 s and 600 s, every probe upload lies strictly
  // between them.
  for (const Video* v : probe) {
    if (v->seconds != 120 && v->seconds != 600) {
      EXPECT_GT(v->seconds, 120) << v->id;
      EXPECT_LT(v->seconds, 600) << v->id;
    }
  }
}

// The sites the agent's song job searches; the others never change its choice.
constexpr std::string_view kJobSites[] = {"corvan", "lunbi", "osprel", "pelvar"};

bool job_site(std::string_view site) {
  return std::find(std::begin(kJobSites), std::end(kJobSites), site) != std::end(kJobSites);
}

// Like fixture, it records a load failure with EXPECT and still returns what was read.
Catalog shipped() {
  Catalog c;
  std::string error;
  EXPECT_TRUE(load_catalog(QUAVERLY_STAGE_DIR "/catalog.txt", c, error)) << error;
  return c;
}

// The right video's copies of a song (empty when it has none).
std::vector<const Video*> right_copies(const Catalog& c, std::size_t song) {
  std::vector<const Video*> out;
  for (const Video& v : c.videos)
    if (v.song == song && v.right) out.push_back(&v);
  return out;
}

// A song either has no right video, in which case none of its official, audio, lyrics or duplicate
// videos may be playable, or all its right copies share one upload and at least one is reachable
// by a search of the song job or through Last.fm on corvan.
TEST(Catalog, ShippedCatalogLabelsOnePlayableFindableVideoPerSong) {
  const Catalog c = shipped();
  std::size_t labelled = 0;
  for (std::size_t i = 0; i < c.songs.size(); ++i) {
    SCOPED_TRACE(c.songs[i].id);
    const auto copies = right_copies(c, i);
    if (copies.empty()) {
      // Only songs without a playable upload worth having go without one.
      for (const Video& v : c.videos) {
        if (v.song != i) continue;
        for (const char* kind : {"official", "audio", "lyrics", "duplicate"})
          EXPECT_FALSE(v.kind == kind && playable(v)) << v.id;
      }
      continue;
    }
    ++labelled;
    bool findable = false;
    for (const Video* v : copies) {
      EXPECT_EQ(v->upload, copies[0]->upload);  // one line
      EXPECT_TRUE(playable(*v)) << v->id;
      EXPECT_GE(v->seconds, kShortestPlayable);
      EXPECT_LE(v->seconds, kLongestPlayable);
      EXPECT_FALSE(v->not_media);
      // A copy is findable when it is listed on a site the song job searches, or when it is the
      // corvan copy marked lastfm.
      findable =
          findable || (job_site(v->site) && !v->unlisted) || (v->site == "corvan" && v->lastfm);
    }
    EXPECT_TRUE(findable) << "neither a search of the song job nor Last.fm finds it";
  }
  // At most two songs of the shipped catalog may go without a right video.
  EXPECT_GE(labelled, c.songs.size() - 2);
}

// Counts song-level properties, each needing at least two songs, and distractor videos beside the
// right one, each needing at least one video on a searched site, so the song job meets each kind
// of trap in the shipped data.
TEST(Catalog, ShippedCatalogHoldsTheDistractorsOfARealSite) {
  const Catalog c = shipped();
  // Per song with a right video: what the song itself is.
  const struct {
    const char* what;
    std::function<bool(std::size_t song, const Video& right)> holds;
  } songs[] = {
      {"length not known", [&](std::size_t s, const Video&) { return c.songs[s].seconds == 0; }},
      {"right video not official",
       [&](std::size_t, const Video& r) { return r.kind != "official"; }},
      {"official video on one site only",
       [&](std::size_t s, const Video& r) {
         // The official right video has exactly one copy, so no other site holds it.
         return r.kind == "official" && right_copies(c, s).size() == 1;
       }},
      {"found by Last.fm only",
       [&](std::size_t s, const Video& r) {
         // No search of the four job sites for "Artist - Title" returns a video of this song, and
         // the right upload's corvan copy carries lastfm.
         const Song& song = c.songs[s];
         for (std::string_view site : kJobSites) {
           for (const Video* v : search(c, site, song.artist + " - " + song.title))
             if (v->song == s) return false;
         }
         return same_upload_on(c, r, "corvan") && same_upload_on(c, r, "corvan")->lastfm;
       }},
  };
  // Per video of such a song on a site the job searches, beside the right one.
  const struct {
    const char* what;
    std::function<bool(const Song&, const Video& v, const Video& right)> holds;
  } distractors[] = {
      {"live take", [](const Song&, const Video& v, const Video&) { return v.kind == "live"; }},
      {"cover by another artist",
       [](const Song& s, const Video& v, const Video&) {
         // A cover counts only when its title does not start with the song's artist, so a band
         // covering itself is not counted.
         return v.kind == "cover" && v.title.rfind(s.artist, 0) != 0;
       }},
      {"karaoke", [](const Song&, const Video& v, const Video&) { return v.kind == "karaoke"; }},
      {"extended cut",
       [](const Song&, const Video& v, const Video&) { return v.kind == "extended"; }},
      {"mono upload",
       [](const Song&, const Video& v, const Video& r) {
         // A playable mono upload beside a stereo right video.
         return v.channels == 1 && r.channels == 2 && playable(v);
       }},
      {"unofficial upload with a higher bitrate",
       [](const Song&, const Video& v, const Video& r) {
         // An audio upload whose bitrate beats the right video's, and which is playable, so
         // bitrate alone would pick the wrong one.
         return v.kind == "audio" && v.audio_kbps > r.audio_kbps && playable(v);
       }},
      {"near-duplicate page address",
       [](const Song&, const Video& v, const Video& r) {
         // A second listing of the right upload itself on a site other than corvan.
         return v.twice && v.site != "corvan" && v.upload == r.upload;
       }},
      {"upload 35 s short",
       [](const Song& s, const Video& v, const Video&) { return s.seconds - v.seconds == 35; }},
      {"media that is not media",
       [](const Song&, const Video& v, const Video&) { return v.not_media; }},
  };
  // One counter per row of each table, in the same order.
  std::vector<int> song_counts(std::size(songs)), distractor_counts(std::size(distractors));
  for (std::size_t s = 0; s < c.songs.size(); ++s) {
    const auto copies = right_copies(c, s);
    if (copies.empty()) continue;
    for (std::size_t k = 0; k < std::size(songs); ++k)
      song_counts[k] += songs[k].holds(s, *copies[0]);
    for (const Video& v : c.videos) {
      // Unlisted videos and videos on other sites are skipped because a search of the song job
      // never returns them.
      if (v.song != s || !job_site(v.site) || v.unlisted) continue;
      for (std::size_t k = 0; k < std::size(distractors); ++k)
        distractor_counts[k] += distractors[k].holds(c.songs[s], v, *copies[0]);
    }
  }
  for (std::size_t k = 0; k < std::size(songs); ++k) EXPECT_GE(song_counts[k], 2) << songs[k].what;
  for (std::size_t k = 0; k < std::size(distractors); ++k)
    EXPECT_GE(distractor_counts[k], 1) << distractors[k].what;

  // Playlists: an empty one, and one with "&" and letters beyond ASCII in its songs.
  EXPECT_TRUE(std::any_of(c.playlists.begin(), c.playlists.end(),
                          [](const Playlist& p) { return p.songs.empty(); }));
  // One playlist must hold a song with '&' somewhere in its artist or title and a song with a byte
  // of 0x80 or above, that is, a non-ASCII letter in UTF-8.
  EXPECT_TRUE(std::any_of(c.playlists.begin(), c.playlists.end(), [&](const Playlist& p) {
    const auto has = [&](auto pred) {
      return std::any_of(p.songs.begin(), p.songs.end(),
                         [&](std::size_t s) { return pred(c.songs[s].artist + c.songs[s].title); });
    };
    return has([](const std::string& t) { return t.find('&') != std::string::npos; }) &&
           has([](const std::string& t) {
             return std::any_of(t.begin(), t.end(), [](unsigned char ch) { return ch >= 0x80; });
           });
  }));
}

// Copies of one upload on different sites report the same uploader, date and description, while a
// different upload of the same song differs in its description.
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
  // date_dotted writes DD.MM.YYYY, so the text from position 6 is the year: {2009, 3, 5} gives
  // "05.03.2009" and "2009".
  EXPECT_EQ(date_dotted(d).substr(6), std::to_string(d.year));
  EXPECT_EQ(date_dotted({2009, 3, 5}), "05.03.2009");
  EXPECT_EQ(date_iso({2009, 3, 5}), "2009-03-05");
}

// format_length writes m:ss with two-digit seconds, 684 s as 11:24 (11 × 60 + 24), and
// parse_length reverses it.
TEST(Catalog, LengthsRoundTrip) {
  EXPECT_EQ(format_length(0), "0:00");
  EXPECT_EQ(format_length(225), "3:45");
  EXPECT_EQ(format_length(684), "11:24");
  EXPECT_EQ(parse_length("11:24"), 684);
  // parse_length returns -1 for an empty text, a missing colon, one or three second digits,
  // seconds of 60 or more, non-digits and empty minutes.
  for (const char* bad : {"", "3", "3:5", "3:60", "a:00", "3:000", ":30"})
    EXPECT_EQ(parse_length(bad), -1) << bad;
}

// Every query word must occur in the artist or the title, case-insensitively and also for letters
// beyond ASCII such as ë; a blank query finds nothing.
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
  // Words match inside longer words, so "11" also matches "110" to "119".
  for (const auto& k : cases) EXPECT_EQ(search(c, "tarvik", k.query).size(), k.tarvik_hits) << k.query;
  // The fixture's live video is only on tarvik, which leaves osprel one hit for "zoë" where tarvik
  // has two.
  EXPECT_EQ(search(c, "osprel", "zoë").size(), 1u);  // the live video is on tarvik only
  EXPECT_TRUE(search(c, "nosuchsite", "zoë").empty());
}

TEST(Search, SkipsUnlistedVideosAndListsTwiceVideosTwiceInARow) {
  Catalog c;
  std::string error;
  ASSERT_TRUE(
      parse_catalog("song|a|Band|Song|3:00\n"
                    "video|official|Band - Song 1|3:00|1|50|128|stereo|tarvik corvan|twice\n"
                    "video|audio|Band - Song 2|3:00|1|50|128|stereo|tarvik|unlisted\n"
                    "video|lyrics|Band - Song 3|3:00|1|50|128|stereo|tarvik|\n"
                    "video|live|Band - Song 4|3:00|1|50|128|stereo|tarvik|twice\n",
                    c, error))
      << error;
  // The twice videos appear twice in a row, the unlisted one not at all: av1ta, av1ta, av3ta,
  // av4ta, av4ta.
  const auto hits = search(c, "tarvik", "band song");
  std::vector<std::string> ids;
  for (const Video* v : hits) ids.push_back(v->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"av1ta", "av1ta", "av3ta", "av4ta", "av4ta"}));
  std::vector<bool> again;
  // listed_again is true only for the second of two neighbouring listings, judged against the full
  // hit list.
  for (std::size_t i = 0; i < hits.size(); ++i) again.push_back(listed_again(hits, hits, i));
  EXPECT_EQ(again, (std::vector<bool>{false, true, false, false, true}));
  // A page that starts with a second listing still knows it.
  const auto page = slice(hits, 4, 20);
  ASSERT_EQ(page.size(), 1u);
  // slice(hits, 4, 20) starts at the second av4ta listing, and passing the full list lets
  // listed_again see the first one before the page.
  EXPECT_TRUE(listed_again(hits, page, 0));
  // slice(hits, 3, 20) starts at the first av4ta listing, so its first entry is not a repeat.
  EXPECT_FALSE(listed_again(hits, slice(hits, 3, 20), 0));
  // The unlisted video's page is still there for whoever knows its address.
  EXPECT_NE(find_video(c, "av2ta"), nullptr);
}

TEST(Search, SliceClipsToTheList) {
  const Catalog c = fixture();
  // The corvan list holds 120 hits here: slice(hits, 100, 50) yields only the last 20 and
  // slice(hits, 120, 50) nothing.
  const auto hits = search(c, "corvan", "many voices");
  EXPECT_EQ(slice(hits, 0, 50).size(), 50u);
  EXPECT_EQ(slice(hits, 100, 50).size(), 20u);
  EXPECT_EQ(slice(hits, 100, 50)[0], hits[100]);
  EXPECT_TRUE(slice(hits, 120, 50).empty());
  // A negative start gives an empty page rather than one clipped to start at 0.
  EXPECT_TRUE(slice(hits, -20, 50).empty());
  // A count of zero gives an empty page.
  EXPECT_TRUE(slice(hits, 0, 0).empty());
}

TEST(PageText, EscapesAndGroups) {
  // html_escape turns &, ", < and ' into entities and leaves other text as it is.
  EXPECT_EQ(html_escape("Rock & \"Roll\" <3 'n'"), "Rock &amp; &quot;Roll&quot; &lt;3 &#039;n&#039;");
  // The ASCII variant also writes each non-ASCII code point as a decimal reference: ë is 235 and
  // the note symbol is 127925.
  EXPECT_EQ(html_escape_ascii("Zoë & 🎵"), "Zo&#235; &amp; &#127925;");
  // group_thousands inserts the separator every three digits from the right, so 999 stays
  // ungrouped and 1234567 gets two separators.
  EXPECT_EQ(group_thousands(0, '.'), "0");
  EXPECT_EQ(group_thousands(999, '.'), "999");
  EXPECT_EQ(group_thousands(1000, ','), "1,000");
  EXPECT_EQ(group_thousands(1234567, '.'), "1.234.567");
  EXPECT_EQ(json_escape("a/b \"c\" \\ \n\x01"), "a\\/b \\\"c\\\" \\\\ \\n\\u0001");
  // form_field decodes + as a space and %XX escapes, giving UTF-8 whether the field was sent as
  // UTF-8 or, as in the next case, as Latin-1 bytes.
  EXPECT_EQ(form_field("mySearch=zo%C3%AB+%26+co&offset=40", "mySearch"), "zoë & co");
  EXPECT_EQ(form_field("mySearch=zo\xEB+%E9t%E9", "mySearch"), "zoë été");  // Latin-1
  EXPECT_EQ(form_field("mySearch=a&offset=40", "offset"), "40");
  // A field without '=' gives an empty value.
  EXPECT_EQ(form_field("mySearch=a&offset", "offset"), "");
  // The name must match exactly, so "xmySearch" is not "mySearch".
  EXPECT_EQ(form_field("xmySearch=a", "mySearch"), "");
  // percent_encode keeps letters, digits, '.', '_' and '-', and encodes the space, '&', '/' and
  // the UTF-8 bytes of é.
  EXPECT_EQ(percent_encode("Zoë & a.b_c-d/é"), "Zo%C3%AB%20%26%20a.b_c-d%2F%C3%A9");
  // Letters within Latin-1 become single bytes (ë as 0xEB), and code points beyond it become
  // decimal references.
  EXPECT_EQ(latin1_with_references("Zoë Мир 🎵"), "Zo\xEB &#1052;&#1080;&#1088; &#127925;");
  // slug lowercases, turns each run of non-alphanumeric characters, including non-ASCII letters,
  // into one hyphen, and trims hyphens at both ends.
  EXPECT_EQ(slug("Crème Brûlée (Live)"), "cr-me-br-l-e-live");
  EXPECT_EQ(slug("  The Lanterns - Paper Moon Parade!"), "the-lanterns-paper-moon-parade");
  // A title with no ASCII letters or digits leaves nothing, so the slug falls back to "video".
  EXPECT_EQ(slug("Мира"), "video");
}

}  // namespace
}  // namespace qv::web
