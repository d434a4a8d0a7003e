// The search threads against the sandbox's Last.fm API on 127.0.0.1: pages, covers, the
// generation that cancels outdated searches, and the hand-over slot between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

#include "testworld/web/lastfm/covers.h"
#include "testworld/web/lastfm/lastfm_api.h"
#include "tests/support/local_http_server.h"
#include "ui/core/lastfm/cover_loader.h"
#include "ui/core/app/hosts.h"
#include "ui/core/lastfm/lastfm_search.h"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;

// Eleven songs by "The Lanterns" (three pages of four) and three others.
web::Catalog test_catalog() {
  web::Catalog catalog;
  // The first eleven songs share an artist whose name contains "lanterns", with ids lt0 to lt10
  // and lengths 200 to 210. The seven songs after them put &, +, #, ? and non-ASCII letters in
  // their names for the address tests.
  const char* titles[] = {"Paper Moon Parade", "Cold Harbour",   "Saltwater Hymn", "Neon Orchard",
                          "Glass Hours",       "Runaway Signal", "Midnight Ferry", "Amber Lights",
                          "Lantern Song",      "Tin Drum",       "Harbour Lights"};
  for (int i = 0; i < 11; ++i) {
    catalog.songs.push_back({"lt" + std::to_string(i), "The Lanterns", titles[i], 200 + i});
  }
  catalog.songs.push_back({"s1", "Marla Quint", "Velvet Static", 228});
  catalog.songs.push_back({"s2", "Zoë & The Foxes", "Crème Brûlée", 194});
  catalog.songs.push_back({"s3", "Nine Tide", "Undertow", 347});
  catalog.songs.push_back({"s4", "Zoë & The Foxes", "Rock & Roll Heartbeat", 167});
  catalog.songs.push_back({"s5", "Sunny & Cher", "Fifty/Fifty", 196});
  catalog.songs.push_back({"s6", "The Quiet Arcade", "Continue?", 159});
  catalog.songs.push_back({"s7", "Vera + Moss", "Rain #1", 205});
  return catalog;
}

// The sandbox's Last.fm API, with a log of the requests and room for routes of a test's own.
class LastFmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One request at a time, so that tests may change the catalog and the routes between
    // their requests.
    server.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The mutex guards requests, the catalog and override_route, which the server thread and the
      // test both touch.
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(req.target);
      // A test's own route answers first. Returning false passes the request on to the sandbox
      // API, and a request the API cannot serve gets 404.
      if (override_route && override_route(req, res)) return;
      if (!web::serve_lastfm(catalog, req, res)) res.status = 404;
    });
    const int port = server.start();
    // Points the service host's port 80 at the local server's port; the final 1 overwrites the
    // value a previous test left with its own port.
    setenv("QUAVERLY_CONNECT_TO",
           ("ws.audioscrobbler.com:80:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    // The session must exist before any search starts, since the channel carries it to the search
    // threads.
    session = qinet_open(u"test agent", 1, nullptr);
    ASSERT_NE(session, nullptr);
    channel->session = session;
    channel->api_base = std::u16string(kLastFmApiBase);
    // A short start delay keeps the tests quick; the quick-typing test raises it to 200 ms.
    channel->start_delay_ms = 20;
  }
  void TearDown() override {
    // The session outlives every search thread that uses it.
    while (channel->running.load() > 0) std::this_thread::sleep_for(1ms);
    qinet_close(session);
  }

  std::vector<std::string> requests_with(const std::string& part) {
    // Matches are copied under the lock, because the server thread may still be appending
    // requests.
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const std::string& r : requests) {
      if (r.find(part) != std::string::npos) out.push_back(r);
    }
    return out;
  }

  // Takes tracks from the slot, as the main loop does, until the search of generation ended.
  std::vector<FoundTrack> collect(int generation) {
    std::vector<FoundTrack> tracks;
    // Ten seconds bounds a search that never ends, so a hung thread fails the test instead of
    // blocking it.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < give_up) {
      // ended is read before take, so a track handed over before the end was recorded is still
      // taken: the loop breaks only when the slot was empty after the end had been seen.
      const bool ended = channel->ending.outcome_of(generation).has_value();
      if (std::optional<FoundTrack> track = channel->slot.take()) {
        tracks.push_back(std::move(*track));
      } else if (ended) {
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    return tracks;
  }

  // Raising the shared generation makes every search started with a smaller number outdated.
  int next_generation() { return ++channel->generation; }

  void set_route(std::function<bool(const httplib::Request&, httplib::Response&)> route) {
    // Swapping the route under the lock keeps it from changing while a request is being answered.
    std::lock_guard<std::mutex> lock(mutex);
    override_route = std::move(route);
  }

  web::Catalog catalog = test_catalog();
  test::LocalHttpServer server;
  std::mutex mutex;
  std::vector<std::string> requests;
  std::function<bool(const httplib::Request&, httplib::Response&)> override_route;
  qinet* session = nullptr;
  std::shared_ptr<SearchChannel> channel = std::make_shared<SearchChannel>();
};

TEST_F(LastFmTest, ATrackSearchHandsOverItsThreePagesWithTheirCovers) {
  const int generation = next_generation();
  start_search_thread(channel, SearchKind::track, u"lanterns", generation);
  const std::vector<FoundTrack> tracks = collect(generation);
  // Eleven matching songs arrive over three pages of four: 4 + 4 + 3.
  ASSERT_EQ(tracks.size(), 11u);
  for (size_t i = 0; i < tracks.size(); ++i) {
    EXPECT_EQ(tracks[i].artist, u"The Lanterns");
    EXPECT_EQ(tracks[i].generation, generation);
    const web::CoverKind kind = web::cover_kind(i);
    // The sandbox serves each cover index in one of several formats. Only PNG and JPEG covers
    // decode, and those come out 34 wide; the other tracks arrive without an image.
    const bool decodable = kind == web::CoverKind::png || kind == web::CoverKind::jpeg;
    EXPECT_EQ(tracks[i].image != nullptr, decodable) << i;
    if (decodable) {
      EXPECT_EQ(tracks[i].image->width, 34);
    }
  }
  EXPECT_EQ(tracks[0].title, u"Paper Moon Parade");
  EXPECT_EQ(tracks[10].title, u"Harbour Lights");
  // Each page is fetched exactly once, and no fourth page is asked for, since a track search has
  // three pages.
  for (const char* page : {"&page=1&", "&page=2&", "&page=3&"}) {
    EXPECT_EQ(requests_with(std::string("method=track.search&track=lanterns") + page).size(), 1u);
  }
  EXPECT_TRUE(requests_with("&page=4&").empty());
}

// What a person types reaches Last.fm as typed: "&", "+", "#" and "?" are part of the search,
// not of the address.
TEST_F(LastFmTest, ASearchFindsWhatItsWholeTextNames) {
  const struct {
    const char16_t* text;
    std::vector<std::u16string> titles;
  } cases[] = {
      {u"& cher", {u"Fifty/Fifty"}},
      {u"rock & zzz", {}},
      {u"rock & roll", {u"Rock & Roll Heartbeat"}},
      {u"The Quiet Arcade Continue?", {u"Continue?"}},
      {u"vera + moss #1", {u"Rain #1"}},
      {u"rain #2", {}},
  };
  for (const auto& c : cases) {
    // A fresh generation per case keeps each case's tracks and outcome apart from the previous
    // one's.
    const int generation = next_generation();
    start_search_thread(channel, SearchKind::track, c.text, generation);
    std::vector<std::u16string> titles;
    for (const FoundTrack& track : collect(generation)) titles.push_back(track.title);
    // Labels a failure with the first three code units of the text, each narrowed to a char.
    EXPECT_EQ(titles, c.titles) << std::string(c.text, c.text + 3);
    // A search the sandbox answered with no matches is reported as nothing, not as unreachable.
    EXPECT_EQ(channel->ending.outcome_of(generation),
              c.titles.empty() ? SearchOutcome::nothing : SearchOutcome::found);
  }
}

// A search that finds nothing says so; one whose Last.fm cannot be reached says that instead,
// and the next search, once Last.fm is back, finds again.
TEST_F(LastFmTest, NothingFoundIsToldApartFromLastFmOutOfReach) {
  const struct {
    const char* what;
    std::function<bool(const httplib::Request&, httplib::Response&)> route;
    SearchOutcome outcome;
  } cases[] = {
      {"nothing found", nullptr, SearchOutcome::nothing},
      {"a server error page", [](const httplib::Request&, httplib::Response& res) {
         res.status = 502;
         res.set_content("<html>Bad Gateway</html>", "text/html");
         return true;
       }, SearchOutcome::unreachable},
      {"service offline", [](const httplib::Request&, httplib::Response& res) {
         res.set_content("<lfm status=\"failed\"><error code=\"11\">Offline</error></lfm>",
                         "text/xml");
         return true;
       }, SearchOutcome::unreachable},
  };
  for (const auto& c : cases) {
    set_route(c.route);
    const int generation = next_generation();
    start_search_thread(channel, SearchKind::track, u"nobody at all", generation);
    EXPECT_TRUE(collect(generation).empty()) << c.what;
    EXPECT_EQ(channel->ending.outcome_of(generation), c.outcome) << c.what;
  }
  set_route(nullptr);
  // Nothing listens on port 1 of the loopback address, so the connection itself fails.
  channel->api_base = u"http://127.0.0.1:1";  // nobody listens
  int generation = next_generation();
  start_search_thread(channel, SearchKind::chart, u"Top Tracks", generation);
  EXPECT_TRUE(collect(generation).empty());
  EXPECT_EQ(channel->ending.outcome_of(generation), SearchOutcome::unreachable);
  // Restoring the base address is enough for the next search to find again; the failed search
  // leaves no state behind that would block it.
  channel->api_base = std::u16string(kLastFmApiBase);
  generation = next_generation();
  start_search_thread(channel, SearchKind::chart, u"Top Tracks", generation);
  EXPECT_FALSE(collect(generation).empty());
  EXPECT_EQ(channel->ending.outcome_of(generation), SearchOutcome::found);
}

TEST_F(LastFmTest, TheChartHandsOverTwoPages) {
  {
    // The server thread reads the catalog, so it is changed under the same lock.
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < 30; ++i) {
      catalog.songs.push_back(
          {"x" + std::to_string(i), "Filler", "Song " + std::to_string(i), 180});
    }
  }
  const int generation = next_generation();
  start_search_thread(channel, SearchKind::chart, u"Top Tracks", generation);
  const std::vector<FoundTrack> tracks = collect(generation);
  // The catalog now holds 48 songs. Exactly two pages are fetched, and index 12 holds the
  // thirteenth catalog entry, so the chart follows the catalog's order.
  ASSERT_EQ(tracks.size(), 2u * web::kChartPageSize);
  EXPECT_EQ(tracks[12].artist, u"Zoë & The Foxes");
  EXPECT_EQ(tracks[12].title, u"Crème Brûlée");
  EXPECT_EQ(requests_with("/2.0//2.0/?method=chart.gettoptracks&page=").size(), 2u);
}

TEST_F(LastFmTest, OfThreeQuickSearchesOnlyTheLastFetchesAnything) {
  // With a 200 ms start delay and 30 ms between searches, the first two searches are outdated
  // before their delays run out.
  channel->start_delay_ms = 200;
  int generation = 0;
  for (const char16_t* text : {u"l", u"la", u"lan"}) {
    generation = next_generation();
    start_search_thread(channel, SearchKind::track, text, generation);
    std::this_thread::sleep_for(30ms);  // typing speed
  }
  const std::vector<FoundTrack> tracks = collect(generation);
  EXPECT_EQ(tracks.size(), 11u);
  for (const FoundTrack& track : tracks) EXPECT_EQ(track.generation, generation);
  // All three requests are for "lan": the outdated searches never reach the network, and the last
  // one takes three pages.
  EXPECT_EQ(requests_with("method=track.search").size(), 3u);
  EXPECT_EQ(requests_with("method=track.search&track=lan&").size(), 3u);
}

TEST_F(LastFmTest, ASearchOvertakenMidwayStopsAtItsNextCheck) {
  const int first = next_generation();
  set_route([](const httplib::Request& req, httplib::Response&) {
    // Only page 1 is held back, by 150 ms; returning false then lets the sandbox answer as usual.
    if (req.target.find("page=1") != std::string::npos) std::this_thread::sleep_for(150ms);
    return false;
  });
  start_search_thread(channel, SearchKind::track, u"lanterns", first);
  // Page 1 is requested after the 20 ms start delay, so at 80 ms its reply is still being held by
  // the route.
  std::this_thread::sleep_for(80ms);  // the first page is on its way
  const int second = next_generation();
  std::this_thread::sleep_for(400ms);
  // Once its reply arrives, the first search sees the newer generation. It hands over nothing,
  // asks for no page 2 and records no outcome.
  EXPECT_FALSE(channel->slot.take());  // nothing of the first search was handed over
  EXPECT_TRUE(requests_with("&page=2&").empty());
  EXPECT_FALSE(channel->ending.outcome_of(first));
  EXPECT_EQ(channel->generation.load(), second);
}

TEST_F(LastFmTest, APageThatBringsNothingAddsNothing) {
  set_route([](const httplib::Request& req, httplib::Response& res) {
    // Page 2 comes back empty, and the search still goes on to page 3.
    if (req.target.find("&page=2&") == std::string::npos) return false;
    res.set_content("", "text/xml");
    return true;
  });
  const int generation = next_generation();
  start_search_thread(channel, SearchKind::track, u"lanterns", generation);
  const std::vector<FoundTrack> tracks = collect(generation);
  ASSERT_EQ(tracks.size(), 7u);  // pages 1 and 3, each track once
  std::set<std::u16string> titles;
  for (const FoundTrack& t : tracks) titles.insert(t.title);
  EXPECT_EQ(titles.size(), 7u);
  // Page 3 begins with the ninth song, so with page 2 missing that song sits at index 4.
  EXPECT_EQ(tracks[4].title, u"Lantern Song");
}

TEST_F(LastFmTest, CoversThatAreTooLargeOrDoNotDecodeLeaveTheDefaultIcon) {
  const std::string png = web::cover_png("big", 34);
  // Zeros after the picture's end still decode, as large.png shows, so only the size decides
  // between big and large.
  const std::string big = png + std::string(5 * 1024 * 1024, '\0');
  // Larger than any page may be, yet within a cover's own limit of 4 MB.
  const std::string large = png + std::string(3 * 1024 * 1024, '\0');
  set_route([&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/big.png") {
      res.set_content(big, "image/png");
    } else if (req.path == "/big-unannounced.png") {
      // The body is chunked, so no Content-Length is announced and the reader has to count as it
      // goes; pieces are at most 64 KB.
      res.set_chunked_content_provider("image/png", [&](size_t offset, httplib::DataSink& sink) {
        if (offset >= big.size()) {
          sink.done();
          return true;
        }
        return sink.write(big.data() + offset, std::min<size_t>(64 * 1024, big.size() - offset));
      });
    } else if (req.path == "/small.png") {
      res.set_content(png, "image/png");
    } else if (req.path == "/large.png") {
      res.set_content(large, "image/png");
    } else if (req.path == "/text.png") {
      res.set_content("<html>not a picture</html>", "text/html");
    } else {
      return false;
    }
    return true;
  });
  const std::u16string base = u"http://ws.audioscrobbler.com";
  EXPECT_TRUE(load_cover(session, base + u"/small.png"));
  EXPECT_FALSE(load_cover(session, base + u"/big.png"));
  EXPECT_TRUE(load_cover(session, base + u"/large.png"));
  EXPECT_TRUE(requests_with("/big.png").size() == 1u);
  // Without a Content-Length the reading stops once it has more than the limit (a small one
  // here: the reading goes in 1000-byte steps with a pause between them).
  EXPECT_FALSE(load_cover(session, base + u"/big-unannounced.png", 64 * 1024));
  // The limit is inclusive: exactly png.size() bytes passes, and one byte fewer refuses the same
  // cover.
  EXPECT_TRUE(load_cover(session, base + u"/small.png", static_cast<intptr_t>(png.size())));
  EXPECT_FALSE(load_cover(session, base + u"/small.png", static_cast<intptr_t>(png.size()) - 1));
  EXPECT_FALSE(load_cover(session, base + u"/text.png"));
  EXPECT_FALSE(load_cover(session, base + u"/serve/34s/lt4.png"));  // the broken one
  EXPECT_FALSE(load_cover(session, base + u"/nowhere.png"));        // 404
  EXPECT_FALSE(load_cover(session, u"http://127.0.0.1:1/x.png"));   // nobody listens
  // An empty address gives no cover.
  EXPECT_FALSE(load_cover(session, u""));
}

TEST_F(LastFmTest, TrackDurationComesFromTheTrackInformation) {
  const std::u16string base(kLastFmApiBase);
  // The artist matches regardless of case, and the text goes out as typed, "NINE%20tide". The
  // catalog's 347 comes back as "347000".
  EXPECT_EQ(track_duration(session, base, u"NINE tide", u"Undertow"), u"347000");
  // One changed letter finds nothing and gives an empty string, just as an unreachable server
  // does.
  EXPECT_EQ(track_duration(session, base, u"Marla Quint", u"Velvet Stätic"), u"");
  EXPECT_EQ(track_duration(session, u"http://127.0.0.1:1", u"Nine Tide", u"Undertow"), u"");
  EXPECT_EQ(requests_with("/2.0/?method=track.getInfo&api_key=1c184b6b56aafec9be5b5236e40486b7"
                          "&artist=NINE%20tide&track=Undertow")
                .size(),
            1u);
  // ä is sent as its UTF-8 bytes, %C3%A4.
  EXPECT_EQ(requests_with("&artist=Marla%20Quint&track=Velvet%20St%C3%A4tic").size(), 1u);
}

TEST(HandoverSlotTest, EveryTrackPassesOnceFromManyThreads) {
  HandoverSlot slot;
  std::atomic<int> generation{1};
  const auto wanted = [&generation] { return generation.load() == 1; };
  std::vector<std::thread> producers;
  // Four producers put 100 tracks each, named p*1000+i, so all 400 names differ and any loss or
  // repeat shows.
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([&slot, &wanted, p] {
      for (int i = 0; i < 100; ++i) {
        const std::string name = std::to_string(p * 1000 + i);
        slot.put({std::u16string(name.begin(), name.end()), u"t", nullptr, 1}, wanted);
      }
    });
  }
  std::set<std::u16string> seen;
  // The consumer spins until all 400 have arrived; insert's second is false for a name taken
  // twice.
  while (seen.size() < 400) {
    if (std::optional<FoundTrack> track = slot.take()) {
      EXPECT_TRUE(seen.insert(track->artist).second);
    } else {
      std::this_thread::yield();
    }
  }
  for (std::thread& t : producers) t.join();
  // Once every producer has joined, nothing is left in the slot.
  EXPECT_FALSE(slot.take());
}

TEST(HandoverSlotTest, AnOutdatedSearchStopsWaitingForTheSlot) {
  HandoverSlot slot;
  std::atomic<int> generation{1};
  // The slot is empty, so this put succeeds at once even with a null check.
  ASSERT_TRUE(slot.put({u"a", u"b", nullptr, 1}, nullptr));
  std::atomic<bool> result{true};
  std::thread waiting([&] {
    // The slot is full, so this put waits. It keeps asking the check and gives up with false once
    // the generation moves past 1.
    result = slot.put({u"c", u"d", nullptr, 1}, [&] { return generation.load() == 1; });
  });
  std::this_thread::sleep_for(30ms);
  generation = 2;
  waiting.join();
  EXPECT_FALSE(result);
  // The waiting track never entered the slot: only the first one is there, and then nothing.
  EXPECT_EQ(slot.take()->artist, u"a");
  EXPECT_FALSE(slot.take());
}

}  // namespace
}  // namespace qv::ui
