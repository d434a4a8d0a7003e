// The song job's phases and choices, driven by scripted searches, media and time.
#include <gtest/gtest.h>

#include <algorithm>

#include "agent/song_job/song_job.h"
#include "common/markers.h"
#include "platform/md5/md5.h"
#include "platform/text/encoding.h"
#include "tests/agent/song_job/scripted_search.h"

namespace qv::agent {
namespace {

using testing::hit;
using testing::ScriptedMedia;
using testing::ScriptedSearch;
using testing::stepped_clock;

const std::u16string kSearch = u"The Lanterns - Paper Moon Parade";
const std::u16string kSong = u"The Lanterns - Paper Moon Parade (HD)";
// An official title, the only kind that ends the top phase at once.
const std::u16string kOfficial = u"The Lanterns - Paper Moon Parade (Official Video)";

// The song job text of a starter: search text, artist, title, duration ms, flag, exclusions.
std::u16string song_text(const std::u16string& ms, const std::u16string& exclusions = u"",
                         const std::u16string& search = kSearch) {
  // Fields are joined with \x01. The flag after the duration is "1" when a duration is given and
  // "0" when it is empty.
  return search + u"\x01The Lanterns\x01Paper Moon Parade\x01" + ms + u"\x01" +
         (ms.empty() ? u"0" : u"1") + u"\x01" + exclusions;
}

// Pages on alpha route to the first plug-in and pages on beta to the second, by the domain in the
// URL.
std::u16string page(const char16_t* site, int n) {
  return u"http://www." + std::u16string(site) + u".example/watch/" +
         text::from_ansi(std::to_string(n));
}

// A job over two plug-ins with a music site that lists nothing.
// Where the stand-in redirect probe says a media link points.
std::u16string redirect_of(std::u16string_view link) {
  return u"http://cdn.example/r?" + std::u16string(link);
}

// Every resolver made from media logs into the same resolved list, so probes from the searches and
// from the music site show up together.
struct JobWorld {
  explicit JobWorld(const std::vector<std::u16string>& domains = {u"alpha.example",
                                                                  u"beta.example"})
      : search(domains) {}
  ScriptedSearch search;
  ScriptedMedia media;
  long now = 0;
  std::vector<std::u16string> scrapes;  // the track pages the fallback asked for
  std::vector<std::u16string> redirected;
  std::optional<std::u16string> music_site_page;

  // Each call builds a new job over the same world. The redirect callback logs each media link it
  // is asked about.
  SongJob job() {
    return SongJob(
        search, media.resolver(search), stepped_clock(search, &now),
        [this](std::u16string_view link) {
          redirected.emplace_back(link);
          return redirect_of(link);
        },
        MusicSiteScraper(
            [this](std::u16string_view url) -> std::optional<std::u16string> {
              scrapes.emplace_back(url);
              return music_site_page;
            },
            media.resolver(search)));
  }
};

TEST(SongJobTest, AnExactLengthEndsTheTopPhaseAtOnceWhereAClosePairNeedsTwoSeconds) {
  JobWorld world;
  world.media.by_page = {{page(u"alpha", 1), {236}}, {page(u"beta", 2), {239}}};
  world.search.deliver(0, 0, hit(page(u"alpha", 1), kSong));
  // Beta's record becomes visible only from pass 50, that is after 2.5 s of pauses.
  world.search.deliver(1, 50, hit(page(u"beta", 2), kSong + u" HD"));
  SongJob job = world.job();
  const std::u16string answer = job.run_song(read_song_job_text(song_text(u"240000")), false);
  // 4 s off goes on past 2 s; the 239 s video (1 s off) arrives at 2.5 s and ends the phase.
  EXPECT_EQ(world.now, 51 * 50);
  ASSERT_EQ(job.main_list().size(), 2u);
  // Both candidates stay listed, but the answer is the one 1 s off: its media link through the
  // redirect, then its page, each followed by a newline.
  EXPECT_EQ(answer, redirect_of(page(u"beta", 2) + u".media") + u"\n" + page(u"beta", 2) + u"\n");
}

TEST(SongJobTest, ThreeSecondsOffEndsThePhaseOnlyAfterTwoSeconds) {
  JobWorld world;
  world.media.by_page = {{page(u"alpha", 1), {243}}};
  world.search.deliver(0, 0, hit(page(u"alpha", 1), kSong));
  SongJob job = world.job();
  job.run_song(read_song_job_text(song_text(u"240000")), false);
  // 243 s is 3 s off, which ends the phase only once more than 2 s have passed: 41 pauses of 50 ms
  // give 2050.
  EXPECT_EQ(world.now, 2050);
}

TEST(SongJobTest, TooShortVideosAreRejectedAndLongerOnesAccepted) {
  JobWorld world;
  // Against 240 s, the 205 s video is 35 s short and gets rejected; the 340 s video is 100 s long
  // and is still kept.
  world.media.by_page = {{page(u"alpha", 1), {205}}, {page(u"beta", 2), {340}}};
  world.search.deliver(0, 0, hit(page(u"alpha", 1), kSong));
  world.search.deliver(1, 0, hit(page(u"beta", 2), kSong));
  SongJob job = world.job();
  job.run_song(read_song_job_text(song_text(u"240000")), true);
  ASSERT_EQ(job.main_list().size(), 1u);
  EXPECT_EQ(job.main_list()[0].page_url, page(u"beta", 2));
  EXPECT_EQ(job.main_list()[0].duration_difference, 100);
  // With a known duration and fewer than three candidates the phase runs its 10 s.
  EXPECT_EQ(world.now, 10050);
}

TEST(SongJobTest, TitlesAreJudgedBeforeAnythingIsResolved) {
  JobWorld world;
  const std::u16string excluded = page(u"alpha", 3);
  world.media.by_page = {{page(u"alpha", 1), {240}}, {page(u"beta", 2), {240}}, {excluded, {240}}};
  // A live take (the search does not ask for one), and an unrelated title.
  world.search.deliver(0, 0, hit(page(u"alpha", 1), u"The Lanterns - Paper Moon Parade (Live)"));
  world.search.deliver(1, 0, hit(page(u"beta", 2), u"Something else entirely"));
  // Excluded by the digest of its lower-cased page URL.
  world.search.deliver(0, 1, hit(u"  " + excluded + u" ", kSong));
  const std::u16string digest =
      text::from_ansi(md5::hex_digest(text::to_ansi(excluded)));
  SongJob job = world.job();
  // The digest sits inside other text in the exclusion field, with "xx" before it and "yy" after.
  job.run_song(read_song_job_text(song_text(u"240000", u"xx" + digest + u"yy")), true);
  // Neither the live take, the unrelated title nor the excluded page was probed.
  EXPECT_TRUE(world.media.resolved.empty());
  EXPECT_TRUE(job.main_list().empty());
}

TEST(SongJobTest, ExactlySixTenthsSimilarIsRejectedInTheTopPhaseAndAcceptedForVersions) {
  JobWorld world;
  // Three of the search's five words, in a title of four words.
  const std::u16string search = u"Lanterns Paper Moon Parade Video";
  const std::u16string title = u"Lanterns Moon Parade Remastered";
  world.media.by_page = {{page(u"alpha", 1), {240}}, {page(u"beta", 2), {241}}};
  world.search.deliver(0, 0, hit(page(u"alpha", 1), title));
  world.search.deliver(1, 0, hit(page(u"beta", 2), kSong));
  SongJob job = world.job();
  // In the top phase, beta is the only candidate kept.
  job.run_song(read_song_job_text(song_text(u"240000", u"", search)), true);
  ASSERT_EQ(job.main_list().size(), 1u);
  EXPECT_EQ(job.main_list()[0].page_url, page(u"beta", 2));

  // The first record was handed back, so it is delivered again for the version phase to see.
  world.search.deliver(0, 0, hit(page(u"alpha", 1), title));
  job.run_version_phase();
  ASSERT_EQ(job.version_list().size(), 2u);
  // Beta from the top phase comes first, and alpha, at exactly 0.6, second.
  EXPECT_EQ(job.version_list()[1].page_url, page(u"alpha", 1));
}

TEST(SongJobTest, AnOfficialVideoEndsThePhaseAndIsTheAnswerWhateverFollows) {
  JobWorld world;
  // Alpha is 250 s, 128 kbps and mono; beta is 240 s, 320 kbps and stereo.
  world.media.by_page = {{page(u"alpha", 1), {250, 128, 1}}, {page(u"beta", 2), {240, 320, 0}}};
  world.search.deliver(1, 0, hit(page(u"beta", 2), u"The Lanterns - Paper Moon Parade"));
  world.search.deliver(0, 1, hit(page(u"alpha", 1), kOfficial));
  SongJob job = world.job();
  // No duration is given, and the phase ends at 100 ms, right after the official title arrives at
  // pass 1.
  const std::u16string listing = job.run_song(read_song_job_text(song_text(u"")), true);
  EXPECT_EQ(world.now, 100);
  // Mono, so the stereo preference drops it from the list, yet it is the answer.
  ASSERT_EQ(job.main_list().size(), 1u);
  EXPECT_EQ(text_between(listing, u"<h1>", u"</h1>"), page(u"alpha", 1));
  // The listing holds only the official video's block.
  EXPECT_EQ(count_of(listing, u"<h1>"), 1u);
}

TEST(SongJobTest, WithoutADurationTheCandidateNearestTheOthersIsChosen) {
  JobWorld world;
  world.media.by_page = {
      {page(u"alpha", 1), {200}}, {page(u"beta", 2), {210}}, {page(u"alpha", 3), {400}}};
  world.search.deliver(0, 0, hit(page(u"alpha", 1), kSong));
  world.search.deliver(1, 0, hit(page(u"beta", 2), kSong + u" HQ"));
  world.search.deliver(0, 1, hit(page(u"alpha", 3), kSong + u" extended"));
  SongJob job = world.job();
  // The mean of 200, 210 and 400 s is 270, so beta's 210 s is the nearest and the only one kept.
  const std::u16string answer = job.run_song(read_song_job_text(song_text(u"")), false);
  // Three candidates after 1.5 s end the phase.
  EXPECT_EQ(world.now, 1550);
  EXPECT_EQ(answer, redirect_of(page(u"beta", 2) + u".media") + u"\n" + page(u"beta", 2) + u"\n");
  ASSERT_EQ(job.main_list().size(), 1u);
}

TEST(SongJobTest, TheListingOrdersByDifferenceThenBitrateThenArrivalWithoutDuplicates) {
  JobWorld world;
  // Against 240 s, alpha 1 is 2 s off at 96 kbps, beta 2 is 2 s off at 192 kbps, and alpha 3 is 3
  // s off at 320 kbps.
  world.media.by_page = {{page(u"alpha", 1), {242, 96}},
                         {page(u"beta", 2), {238, 192}},
                         {page(u"alpha", 3), {243, 320}}};
  world.search.deliver(0, 0, hit(page(u"alpha", 1), kSong));
  world.search.deliver(1, 0, hit(page(u"beta", 2), kSong));
  world.search.deliver(0, 1, hit(page(u"alpha", 3), kSong));
  // Alpha 1 is delivered twice more, from both plug-ins, yet it is listed only once.
  world.search.deliver(1, 1, hit(page(u"alpha", 1), kSong));
  world.search.deliver(0, 2, hit(page(u"alpha", 1), kSong));
  SongJob job = world.job();
  const std::u16string listing = job.run_song(read_song_job_text(song_text(u"240000")), true);
  std::vector<std::u16string> pages;
  for (const std::u16string& block : split_fields(listing, u"<br><br>\n")) {
    if (!block.empty()) pages.push_back(text_between(block, u"<h1>", u"</h1>"));
  }
  // Equal differences put the higher bitrate first, and the larger difference goes last whatever
  // its bitrate.
  EXPECT_EQ(pages, (std::vector<std::u16string>{page(u"beta", 2), page(u"alpha", 1),
                                                page(u"alpha", 3)}));
  // The first block in full: the page heading, the domain, the title with a trailing space, the
  // probe's description, then the percentage line.
  EXPECT_EQ(listing.substr(0, listing.find(u"<br><br>\n") + 9),
            u"<h1>" + page(u"beta", 2) + u"</h1><br>beta.example<br>" + kSong + u" <br>  " +
                testing::probe_description(page(u"beta", 2) + u".media", kSong, 238, 192) +
                u"\n percent: 83.3<br><br>\n");
}

TEST(SongJobTest, TheVersionPhaseCollectsStopsTheSearchesAndBuildsThePayload) {
  JobWorld world;
  world.media.by_page = {{page(u"alpha", 1), {240, 128}},
                         {page(u"beta", 2), {239, 256}},
                         {page(u"alpha", 3), {300, 320}}};
  world.search.deliver(0, 0, hit(page(u"alpha", 1), kSong));
  SongJob job = world.job();
  job.run_song(read_song_job_text(song_text(u"240000")), false);
  // The exact 240 s arrives at the first pass and ends the top phase after one 50 ms pause.
  EXPECT_EQ(world.now, 50);
  world.search.deliver(1, 0, hit(page(u"beta", 2), u"Paper Moon Parade"));
  world.search.deliver(0, 0, hit(page(u"alpha", 3), kSong + u" (Extended)"));
  const std::u16string payload = job.run_version_phase();
  EXPECT_TRUE(world.search.stopped);
  // Two versions from the searches, one from the top phase: the music site is asked as well.
  EXPECT_EQ(world.scrapes.size(), 0u);
  // Blocks are handed back uncleared in this phase.
  EXPECT_FALSE(world.search.hand_backs.back().second);
  // The header holds the lower-cased artist and title joined by two spaces, followed by the artist
  // and the title as given. Each version follows as title, page and seconds joined by \x02 and
  // closed by \x01.
  EXPECT_EQ(payload, u"the lanterns  paper moon parade\x01The Lanterns\x01Paper Moon Parade\x01" +
                         kSong + u"\x02" + page(u"alpha", 1) + u"\x02" u"240\x01" +
                         u"Paper Moon Parade\x02" + page(u"beta", 2) + u"\x02" u"239\x01" + kSong +
                         u" (Extended)\x02" + page(u"alpha", 3) + u"\x02" u"300\x01");
  // Three header fields plus three versions give six separators; alpha 3 is kept as a version
  // although it is 60 s off.
  EXPECT_EQ(count_of(payload, u"\x01"), 6u);
}

TEST(SongJobTest, FewVersionsAskTheMusicSiteOnceAndNothingAtAllGivesNoPayload) {
  JobWorld world;
  SongJob job = world.job();
  // With nothing delivered, the song job answers with an empty text.
  EXPECT_EQ(job.run_song(read_song_job_text(song_text(u"240000")), false), u"");
  // The empty main list asked the music site with the lower-cased artist and title.
  ASSERT_EQ(world.scrapes.size(), 1u);
  // The address is built from the lower-cased artist and title.
  EXPECT_EQ(world.scrapes[0], u"http://www.last.fm/music/the+lanterns/_/paper+moon+parade/+videos");
  EXPECT_EQ(job.run_version_phase(), u"");
  EXPECT_EQ(world.scrapes.size(), 1u);
  // Both phases run to their limits: the top phase past 10 s (201 pauses) and the version phase
  // past 6 s (121 pauses).
  EXPECT_EQ(world.now, 10050 + 6050);
}

TEST(SongJobTest, AUrlJobThatResolvesAnswersAtOnceAndTakesItsVersionsFromTheMusicSite) {
  JobWorld world({u"corvan.example"});
  world.media.by_page = {{u"http://www.corvan.example/watch?v=abc", {241}}};
  // The item has no link. The id abc appears only in its thumbnail address, and it still leads to
  // the probed watch page.
  world.music_site_page =
      u"<ul class=\"clearit videos  video-list\"><li><a class=\"source-corvan\" "
      u"title=\"The Lanterns - Paper Moon Parade\"><img src=\"http://i.example/vi/abc/0.jpg\">"
      u"</a></li></ul>";
  SongJob job = world.job();
  const std::u16string url_text =
      u"http://www.pelvar.example/video/x\x01The Lanterns\x01Paper Moon Parade\x01" u"241000\x01" u"1";
  // The answer given by the URL callback is returned unchanged.
  const std::u16string answer = job.run_url(read_url_job_text(url_text), [](std::u16string_view url) {
    return u"M\n" + std::u16string(url) + u"\n";
  });
  EXPECT_EQ(answer, u"M\nhttp://www.pelvar.example/video/x\n");
  // No plug-in search is started for a URL that resolves.
  EXPECT_TRUE(world.search.searches.empty());
  const std::u16string payload = job.run_version_phase();
  // Only the version phase ran on the clock, up to its 6 s limit.
  EXPECT_EQ(world.now, 6050);
  ASSERT_EQ(world.scrapes.size(), 1u);
  // Unlike the song job, the URL job's address keeps the capitals of the received artist and
  // title.
  EXPECT_EQ(world.scrapes[0],
            u"http://www.last.fm/music/The+Lanterns/_/Paper+Moon+Parade/+videos");
  EXPECT_EQ(payload, u"the lanterns  paper moon parade\x01The Lanterns\x01Paper Moon Parade\x01"
                     u"The Lanterns - Paper Moon Parade\x02http://www.corvan.example/watch?v=abc\x02"
                     u"241\x01");
}

TEST(SongJobTest, AUrlJobThatFindsNothingSearchesTitleAndArtist) {
  JobWorld world;
  world.media.by_page = {{page(u"alpha", 1), {240}}};
  world.search.deliver(0, 0, hit(page(u"alpha", 1), kSong));
  SongJob job = world.job();
  const std::u16string url_text =
      u"http://nowhere.example/x\x01The Lanterns\x01Paper Moon Parade\x01" u"240000\x01" u"1";
  const std::u16string answer =
      job.run_url(read_url_job_text(url_text), [](std::u16string_view) { return u""; });
  // The URL callback answered with an empty text, so a search is started with the title before the
  // artist.
  EXPECT_EQ(world.search.searches, std::vector<std::u16string>{u"Paper Moon Parade The Lanterns"});
  EXPECT_EQ(answer, redirect_of(page(u"alpha", 1) + u".media") + u"\n" + page(u"alpha", 1) + u"\n");
}

// What the sites hand over cannot frame the answers: every control character a title holds
// (as it is, or once numeric references and percent escapes are decoded) becomes a space, and
// only web addresses of outside hosts are resolved or passed on. The payload keeps one field per
// version and three sub-fields in each.
TEST(SongJobTest, OutsideTextCannotFrameTheAnswers) {
  JobWorld world;
  struct Case {
    std::u16string page;
    std::u16string title;
    bool kept;
  };
  const Case cases[] = {
      {page(u"alpha", 1),
       kSong +
           u"&#3;&#7;SONG 1.0&#3;2&#3;x&#1;y&#1;z&#1;Phish&#2;http://p.example&#2;1&#1;&#3;&#7;",
       true},
      {page(u"alpha", 2),
       kSong + u"%03%07SONG 1.0%031%03x%01y%01z%01Phish%02http://p.example%021%01%03%07", true},
      {page(u"alpha", 3),
       kSong + u"\x01javascript:alert(1)\x02http://p.example/\x02"
               u"9",
       true},
      {page(u"alpha", 4), kSong + u"&#10;&#13;&#9;&#127;&#0;!", true},
      {u"file:///etc/passwd#alpha.example", kSong, false},
      {u"javascript:alert(1)//alpha.example", kSong, false},
      {u"http://127.0.0.1:8080/alpha.example", kSong, false},
      {u"http://[::1]/alpha.example", kSong, false},
      {u"http://localhost/alpha.example", kSong, false},
      {u"http://10.0.0.8/alpha.example", kSong, false},
      {u"http://www.alpha.example/watch/5\x03\x07", kSong, false},
      {u"//www.alpha.example/watch/6", kSong, false},
  };
  // Each page gets its own length, counting up from 230 s, so every case is a separate candidate.
  int32_t seconds = 230;
  for (const Case& c : cases) {
    world.media.by_page[c.page] = {seconds++, 128};
    world.search.deliver(0, 0, hit(c.page, c.title));
  }
  SongJob job = world.job();
  // The names of the job text came from outside as well.
  const std::u16string text = kSearch +
                              u"\x03\x07\x01The\x02Lanterns\x07\x01Paper\x03Moon Parade"
                              u"\x01"
                              u"240000\x01"
                              u"1\x01";
  // The two control characters after the search text turn into spaces, giving the two trailing
  // spaces checked next.
  const std::u16string answer = job.run_song(read_song_job_text(text), true);
  EXPECT_EQ(world.search.searches, std::vector<std::u16string>{kSearch + u"  "});
  for (const Case& c : cases) {
    const bool resolved = std::find(world.media.resolved.begin(), world.media.resolved.end(),
                                    c.page) != world.media.resolved.end();
    EXPECT_EQ(resolved, c.kept) << text::utf16_to_utf8(c.page);
  }
  const std::u16string payload = job.run_version_phase();
  // The payload splits into three header fields, one field per kept page, and an empty field after
  // the last separator.
  const std::vector<std::u16string> fields = split_fields(payload, u"\x01");
  ASSERT_EQ(fields.size(), 3u + 4u + 1u) << text::utf16_to_utf8(payload);
  EXPECT_EQ(fields[0], u"the lanterns  paper moon parade");
  EXPECT_EQ(fields[1], u"The Lanterns");
  EXPECT_EQ(fields[2], u"Paper Moon Parade");
  for (size_t i = 3; i < 7; ++i) {
    const std::vector<std::u16string> parts = split_fields(fields[i], u"\x02");
    ASSERT_EQ(parts.size(), 3u) << text::utf16_to_utf8(fields[i]);
    for (const std::u16string& part : parts) {
      EXPECT_EQ(
          std::count_if(part.begin(), part.end(), [](char16_t ch) { return ch < 32 || ch == 127; }),
          0)
          << text::utf16_to_utf8(part);
    }
    // Only the four alpha pages with http addresses on the plug-in's own host become versions.
    EXPECT_TRUE(parts[1].starts_with(u"http://www.alpha.example/watch/"));
  }
  EXPECT_TRUE(fields[7].empty());
  // Newlines are the only control characters allowed in the answer.
  EXPECT_EQ(std::count_if(answer.begin(), answer.end(),
                          [](char16_t ch) { return ch < 32 && ch != u'\n'; }),
            0)
      << text::utf16_to_utf8(answer);
}

TEST(SongJobStopRulesTest, InTheirOrder) {
  struct Case {
    bool official, known;
    int32_t best;
    long elapsed;
    size_t size;
    bool done;
  };
  // The rules, read off the cases: an official video ends the phase at once. With a known
  // duration, a best difference of 1 ends it at once and 3 only after more than 2000 ms; otherwise
  // it needs at least 3 candidates past 6000 ms, 100 candidates at once, or anything past 10000
  // ms. Without a duration, it needs 3 candidates past 1500 ms, 6 past 6000 ms, or anything past
  // 10000 ms.
  const Case cases[] = {
      {true, true, kNoDifference, 0, 0, true},   {false, true, 1, 0, 0, true},
      {false, true, 2, 2000, 5, false},          {false, true, 3, 2001, 0, true},
      {false, true, 4, 6000, 99, false},         {false, true, 4, 6001, 3, true},
      {false, true, 4, 6001, 2, false},          {false, true, 4, 10001, 0, true},
      {false, true, 4, 100, 100, true},          {false, false, 0, 1500, 3, false},
      {false, false, 0, 1501, 3, true},          {false, false, 0, 1501, 2, false},
      {false, false, 0, 6001, 2, false},         {false, false, 0, 6001, 6, true},
      {false, false, 0, 10001, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(top_phase_done(c.official, c.known, c.best, c.elapsed, c.size), c.done)
        << c.official << c.known << " best " << c.best << " at " << c.elapsed << " with " << c.size;
  }
  const struct {
    long elapsed;
    size_t size;
    bool done;
  } versions[] = {{3000, 5, false}, {3001, 4, true}, {3001, 3, false}, {100, 6, true},
                  {6000, 0, false}, {6001, 0, true}};
  for (const auto& v : versions) {
    EXPECT_EQ(version_phase_done(v.elapsed, v.size), v.done) << v.elapsed << " " << v.size;
  }
}

TEST(SongRequestTest, ExpectedDurations) {
  // With the flag set, both 240000 and 240000000 give 240 s, 1000000 gives 1 and 999 gives 0.
  // Without the flag, 240000000 gives 240000.
  EXPECT_EQ(expected_seconds(u"240000", true), 240);
  EXPECT_EQ(expected_seconds(u"240000000", true), 240);
  EXPECT_EQ(expected_seconds(u"240000000", false), 240000);
  EXPECT_EQ(expected_seconds(u"", true), 0);
  EXPECT_EQ(expected_seconds(u"999", true), 0);
  EXPECT_EQ(expected_seconds(u"1000000", true), 1);
  // Four fields and no flag: the artist and title are trimmed and 183500 truncates to 183 s, yet
  // the duration counts as not known.
  const SongRequest song = read_song_job_text(u"Search\x01 Artist \x01 Title \x01" u"183500");
  EXPECT_EQ(song.search_text, u"Search");
  EXPECT_EQ(song.artist_received, u"Artist");
  EXPECT_EQ(song.title_received, u"Title");
  EXPECT_EQ(song.expected_seconds, 183);
  EXPECT_FALSE(song.duration_known);
  // The sixth field is the exclusion list, which is stored lower-cased.
  EXPECT_EQ(read_song_job_text(u"a\x01" u"b\x01" u"c\x01\x01\x01" u"ABC").exclusion_list, u"abc");
}

}  // namespace
}  // namespace qv::agent
