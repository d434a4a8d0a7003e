// The agent's own readers against the sandbox's pages, fetched through the agent's HTTP session
// and the host map: the music-site scraper on Last.fm's track video pages, and the playlist
// import on the corvan feed, the corvan playlist page and the mixtape blog's pages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "agent/song_job/music_site_scraper.h"
#include "agent/lists/playlist_import.h"
#include "agent/lists/track_lists.h"
#include "common/html_decode.h"
#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "platform/inet/qinet.h"
#include "platform/text/encoding.h"
#include "tests/testworld/web/web_fixture.h"

namespace qv::web {
namespace {

std::u16string u16(const std::string& utf8) {
  return text::utf8_to_utf16(utf8);
}

// A title as the agent reads it from a page that escapes it: its entities decoded once, and
// nothing else ("100% Rain" stays whole).
std::u16string as_read(const std::string& title) {
  return decode_html_text(u16(html_escape(title)));
}

class ReadersTest : public WebTest {
 protected:
  std::string catalog_text() override { return world_catalog_text(); }
  void SetUp() override {
    WebTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    std::string error;
    ASSERT_TRUE(parse_catalog(world_catalog_text(), catalog_, error)) << error;
    setenv("QUAVERLY_CONNECT_TO", server_->connect_to().c_str(), 1);
    session_ = qinet_open(u"Quaverly readers test", 1, nullptr);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    if (session_) qinet_close(session_);
    unsetenv("QUAVERLY_CONNECT_TO");
    WebTest::TearDown();
  }

  // What the second scraper keeps of the track's page, the media standing in for the probe's:
  // each accepted video's length is its catalog length.
  struct Scraped {
    std::vector<std::string> ids;       // of the videos kept, in page order
    std::vector<std::string> resolved;  // of the videos handed to the plug-in
    std::vector<std::u16string> thumbnails;
    std::vector<std::u16string> titles;  // as handed to the plug-in
  };
  Scraped scrape(const std::string& search, const std::string& title, const std::string& artist,
                 int expected) {
    Scraped out;
    agent::Resolver resolver;
    resolver.route = [this](std::u16string_view url) -> plugin::SearchSlot* {
      return url.starts_with(agent::kCorvanWatchPrefix) ? &slot_ : nullptr;
    };
    resolver.resolve = [&](plugin::SearchSlot&, std::u16string_view page_url,
                           std::u16string_view thumbnail, std::u16string_view shown) {
      const Video* v = video_of_page(catalog_, text::utf16_to_utf8(page_url));
      out.resolved.push_back(v ? v->id : "?");
      out.thumbnails.emplace_back(thumbnail);
      out.titles.emplace_back(shown);
      agent::ResolvedMedia media;
      if (!v || !playable(*v)) return media;
      media.description = u"<a href=\"http://media.corvan.example/media/x.mp4\"  >" +
                          std::u16string(shown) + u"</a><br>\nDuration:  " +
                          u16(std::to_string(v->seconds)) + u" sec<br>\n<br>\n";
      media.figures = {v->seconds, v->audio_kbps, v->channels == 1 ? 1 : 0};
      return media;
    };
    agent::MusicSiteScraper scraper(agent::session_page_fetcher(session_), resolver);
    agent::CandidateList versions;
    scraper.second(u16(search), u16(title), u16(artist), expected, versions);
    EXPECT_TRUE(scraper.done());
    for (const agent::Candidate& c : versions) {
      const Video* v = video_of_page(catalog_, text::utf16_to_utf8(c.page_url));
      out.ids.push_back(v ? v->id : "?");
    }
    return out;
  }

  Catalog catalog_;
  plugin::SearchSlot slot_{};
  qinet* session_ = nullptr;
};

TEST_F(ReadersTest, TheScraperFindsTheCorvanVideosOfEveryTrackPage) {
  const struct {
    const char* search;
    const char* title;  // as the job gives them: lower-cased for song jobs
    const char* artist;
    int expected;
    std::vector<std::string> resolved;
    std::vector<std::string> kept;
  } cases[] = {
      // The live video is refused by its title before it is resolved; the related list and the
      // items of other sources are never read.
      {"Zoë & The Foxes - Crème Brûlée",
       "crème brûlée",
       "zoë & the foxes",
       194,
       {"zfv1co"},
       {"zfv1co"}},
      {"The Quiet Arcade - Continue?",
       "continue?",
       "the quiet arcade",
       159,
       {"qav1co"},
       {"qav1co"}},
      {"Continue? The Quiet Arcade", "Continue?", "The Quiet Arcade", 159, {"qav1co"}, {"qav1co"}},
      {"Sunny & Cher Lane - Fifty/Fifty",
       "fifty/fifty",
       "sunny & cher lane",
       196,
       {"ffv1co"},
       {"ffv1co"}},
      {"Vera Moss - 100% Rain", "100% rain", "vera moss", 208, {"vmv1co"}, {"vmv1co"}},
      {"Мира Волкова - Белые ночи", "белые ночи", "мира волкова", 238, {"mvv1co"}, {"mvv1co"}},
      // 120 s or more away from the expected length: resolved, not kept.
      {"Vera Moss - 100% Rain", "100% rain", "vera moss", 0, {"vmv1co"}, {}},
      {"Kōji Tanaka - Sakura Drift", "sakura drift", "kōji tanaka", 284, {}, {}},
      {"Nobody - Nothing", "nothing", "nobody", 200, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    const Scraped s = scrape(c.search, c.title, c.artist, c.expected);
    EXPECT_EQ(s.resolved, c.resolved);
    EXPECT_EQ(s.ids, c.kept);
    for (std::size_t i = 0; i < s.resolved.size(); ++i) {
      EXPECT_EQ(s.thumbnails[i],
                u16("http://i.corvan.example/vi/" + s.resolved[i] + "/default.jpg"));
      EXPECT_EQ(s.titles[i], as_read(find_video(catalog_, s.resolved[i])->title));
    }
  }
}

TEST_F(ReadersTest, EveryPlaylistPageGivesItsSongsAsATrackList) {
  std::vector<std::u16string> titles;
  for (std::size_t song : find_playlist(catalog_, "PLmix")->songs)
    titles.push_back(as_read(catalog_.songs[song].artist + " - " + catalog_.songs[song].title));
  const std::u16string mix = agent::json_track_list(titles);
  ASSERT_EQ(mix.rfind(u"{\"track\":[{\"name\":\"Cr%E8me%20Br%FBl%E9e\",\"artist\":\"Zo%EB", 0), 0u);
  const std::u16string none = u"{\"track\":[]}";
  const struct {
    const char* url;
    const std::u16string& json;
  } cases[] = {
      {"http://www.corvan.example/playlist?list=PLmix", mix},
      {"http://www.corvan.example/watch?v=qav1co&list=PLmix&index=2", mix},
      {"http://gdata.corvan.example/feeds/api/playlists/PLmix", mix},
      // No entries in the feed: the corvan page itself is read, and it names no song.
      {"http://www.corvan.example/playlist?list=PLnone", none},
      {"http://www.mixtape.example/charts/PLmix.html", mix},
      {"http://www.mixtape.example/playlists/PLmix.html", mix},
      {"http://www.mixtape.example/tapes/PLmix.html", mix},
      {"http://www.mixtape.example/clips/PLmix.html", mix},
      {"http://www.mixtape.example/charts/PLnone.html", none},
      {"http://www.mixtape.example/playlists/PLnone.html", none},
      {"http://www.mixtape.example/tapes/PLnone.html", none},
      {"http://www.mixtape.example/clips/PLnone.html", none},
      {"http://www.mixtape.example/", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(text::utf16_to_utf8(agent::run_playlist_import_job(u16(c.url), session_)),
              text::utf16_to_utf8(c.json));
  }
}

}  // namespace
}  // namespace qv::web
