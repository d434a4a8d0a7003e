// The music site's track video page: which items become candidates, and what they carry.
#include <gtest/gtest.h>

#include "agent/song_job/music_site_scraper.h"
#include "tests/agent/song_job/scripted_search.h"

namespace qv::agent {
namespace {

using testing::ScriptedMedia;
using testing::ScriptedSearch;

// The search text, whose words match the scraped titles so that the title check can pass.
const std::u16string kSearch = u"The Lanterns - Paper Moon Parade";

// Builds one list item. Its source class decides whether the item is considered at all. Its id
// appears in both the link and the thumbnail address, and its title attribute becomes the
// candidate's title.
std::u16string item(const std::u16string& source, const std::u16string& id,
                    const std::u16string& title) {
  return u"<li class=\"video\"><a href=\"/music/x/+videos/" + id + u"\" class=\"source-" + source +
         u" thumb\" title=\"" + title + u"\"><img src=\"http://img.example/vi/" + id +
         u"/0.jpg\" alt=\"\"></a></li>\n";
}

// Puts an unrelated list first and plain text after the items, so the scraper has to find the
// video list by its class. The class is written here with two spaces between "videos" and
// "video-list".
std::u16string page(const std::u16string& items) {
  return u"<html><ul class=\"other\"><li>x</li></ul>\n<ul class=\"clearit videos  video-list\">\n" +
         items + u"trailing text</ul></html>";
}

// Page URL for an item id; the scripted media look up their probe figures by this URL.
std::u16string watch(const std::u16string& id) {
  return std::u16string(kCorvanWatchPrefix) + id;
}

// Members are built in declaration order, so plugins and media exist before the scraper takes a
// resolver over them. The fetch callback logs each address and answers with music_page, which is
// nothing while it is unset.
struct ScraperWorld {
  ScriptedSearch plugins{{u"corvan.example", u"lunbi.example"}};
  ScriptedMedia media;
  std::optional<std::u16string> music_page;
  std::vector<std::u16string> fetched;
  MusicSiteScraper scraper{[this](std::u16string_view url) -> std::optional<std::u16string> {
                             fetched.emplace_back(url);
                             return music_page;
                           },
                           media.resolver(plugins)};
};

TEST(MusicSiteScraperTest, OnlyCorvanItemsAreConsideredAndTheyCarryTheirFields) {
  ScraperWorld world;
  world.music_page = page(item(u"other", u"aaa", u"The Lanterns - Paper Moon Parade") +
                          item(u"corvan", u"bbb", u"The Lanterns - Paper Moon Parade (Audio)") +
                          item(u"lunbi", u"ccc", u"The Lanterns - Paper Moon Parade"));
  // aaa and ccc have probe figures too, so their absence from resolved shows they were never
  // probed at all.
  world.media.by_page = {{watch(u"aaa"), {240}}, {watch(u"bbb"), {236, 320}}, {watch(u"ccc"), {240}}};
  CandidateList main_list, versions;
  // An expected length of 240 s against a probed 236 s gives the difference of 4.
  world.scraper.first(kSearch, u"paper moon parade", u"the lanterns", 240, main_list, versions);
  // The address is built from the artist and title as passed, with spaces turned into "+".
  EXPECT_EQ(world.fetched,
            std::vector<std::u16string>{
                u"http://www.last.fm/music/the+lanterns/_/paper+moon+parade/+videos"});
  EXPECT_EQ(world.media.resolved, std::vector<std::u16string>{watch(u"bbb")});
  ASSERT_EQ(main_list.size(), 1u);
  const Candidate& c = main_list[0];
  EXPECT_EQ(c.page_url, watch(u"bbb"));
  EXPECT_EQ(c.title, u"The Lanterns - Paper Moon Parade (Audio)");
  EXPECT_EQ(c.probed_duration, 236);
  EXPECT_EQ(c.duration_difference, 4);
  // "audio" is in the title and not in the search.
  EXPECT_EQ(c.preference_weight, 50);
  EXPECT_EQ(c.all_words, 1);
  EXPECT_FLOAT_EQ(c.similarity, 5.0f / 6.0f);
  EXPECT_EQ(c.display_text.substr(0, 20), u"corvan.example<br>Th");
  // The probe's figures other than the length stay out of scraped candidates.
  EXPECT_EQ(c.audio_bitrate, 0);
  // The same candidate is also kept as a version, without display text.
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].page_url, watch(u"bbb"));
  EXPECT_TRUE(versions[0].display_text.empty());
}

// Names go into the page's address as path segments, and the items' titles are page text: a
// "%", "+", "#", "&" or "/" in either stays what it is.
TEST(MusicSiteScraperTest, NamesStayWholeInTheAddressAndTheTitles) {
  // Each case escapes "%" as %25, "#" as %23, "&" as %26, "+" as %2B and "/" as %2F, while spaces
  // still become "+". A literal "%41" therefore appears as %2541.
  const struct {
    std::u16string artist;
    std::u16string title;
    std::u16string address;
  } cases[] = {
      {u"vera moss", u"100% rain", u"http://www.last.fm/music/vera+moss/_/100%25+rain/+videos"},
      {u"c# & the +plus signs", u"treble clef",
       u"http://www.last.fm/music/c%23+%26+the+%2Bplus+signs/_/treble+clef/+videos"},
      {u"odd lot", u"50/50 + 1", u"http://www.last.fm/music/odd+lot/_/50%2F50+%2B+1/+videos"},
      {u"hex ray", u"%41", u"http://www.last.fm/music/hex+ray/_/%2541/+videos"},
  };
  for (const auto& c : cases) EXPECT_EQ(track_videos_address(c.artist, c.title), c.address);

  ScraperWorld world;
  // The title attribute carries "&amp;", and the candidate's title holds it decoded as "&", while
  // "%" and "+" are left as they are.
  world.music_page = page(item(u"corvan", u"vm1", u"Vera Moss - 100% Rain &amp; +More"));
  world.media.by_page = {{watch(u"vm1"), {205}}};
  CandidateList main_list, versions;
  world.scraper.first(u"Vera Moss - 100% Rain", u"100% rain", u"vera moss", 205, main_list,
                      versions);
  ASSERT_EQ(main_list.size(), 1u);
  EXPECT_EQ(main_list[0].title, u"Vera Moss - 100% Rain & +More");
}

TEST(MusicSiteScraperTest, WithoutAnExpectedDurationNothingPasses) {
  ScraperWorld world;
  world.music_page = page(item(u"corvan", u"bbb", u"The Lanterns - Paper Moon Parade"));
  world.media.by_page = {{watch(u"bbb"), {236}}};
  CandidateList versions;
  // With an expected length of 0 the item is still probed once, yet no version is kept.
  world.scraper.second(kSearch, u"paper moon parade", u"the lanterns", 0, versions);
  EXPECT_EQ(world.media.resolved.size(), 1u);
  EXPECT_TRUE(versions.empty());
}

TEST(MusicSiteScraperTest, TheProbesNameReplacesTheTitleAndIsJudgedAgain) {
  ScraperWorld world;
  world.music_page = page(item(u"corvan", u"bbb", u"The Lanterns - Paper Moon Parade") +
                          item(u"corvan", u"ccc", u"The Lanterns - Paper Moon Parade"));
  world.media.by_page = {{watch(u"bbb"), {240}}, {watch(u"ccc"), {241}}};
  // The probe names its link after the title it is given: a resolver that renames.
  Resolver renaming = world.media.resolver(world.plugins);
  auto resolve = renaming.resolve;
  // The wrapper passes its own name to the probe in place of the scraped title: "(Live)" for bbb
  // and "HD" for ccc.
  renaming.resolve = [resolve](plugin::SearchSlot& p, std::u16string_view url,
                               std::u16string_view through, std::u16string_view title) {
    return resolve(p, url, through,
                   url.ends_with(u"bbb") ? u"Paper Moon Parade (Live)" : u"Paper Moon Parade HD");
  };
  // This scraper fetches without logging, and every probe goes through the renaming resolver.
  MusicSiteScraper scraper([&world](std::u16string_view) { return world.music_page; }, renaming);
  CandidateList versions;
  scraper.second(kSearch, u"paper moon parade", u"the lanterns", 240, versions);
  // Only ccc survives, carrying the probe's name, even though bbb's 240 s matched the expected
  // length exactly and ccc is 1 s off.
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].title, u"Paper Moon Parade HD");
  EXPECT_EQ(versions[0].page_url, watch(u"ccc"));
}

TEST(MusicSiteScraperTest, ScrapesAtMostOncePerRunWhateverItFound) {
  ScraperWorld world;
  CandidateList main_list, versions;
  // music_page is unset here, so the fetch returns nothing; the scraper still counts as done.
  world.scraper.first(kSearch, u"t", u"a", 240, main_list, versions);
  EXPECT_TRUE(world.scraper.done());
  world.music_page = page(item(u"corvan", u"bbb", u"The Lanterns - Paper Moon Parade"));
  world.media.by_page = {{watch(u"bbb"), {240}}};
  // A page is available now, yet second() fetches nothing more: one fetch is logged and no version
  // is found.
  world.scraper.second(kSearch, u"t", u"a", 240, versions);
  EXPECT_EQ(world.fetched.size(), 1u);
  EXPECT_TRUE(versions.empty());
}

TEST(MusicSiteScraperTest, PagesWithoutTheListOrRoutesGiveNothing) {
  ScraperWorld world;
  // This class has a single space between "videos" and "video-list", and the page has no closing
  // tag; no item gets probed.
  world.music_page = u"<html><ul class=\"clearit videos video-list\">" +
                     item(u"corvan", u"bbb", u"The Lanterns - Paper Moon Parade") + u"</ul>";
  world.media.by_page = {{watch(u"bbb"), {240}}};
  CandidateList versions;
  world.scraper.second(kSearch, u"t", u"a", 240, versions);
  EXPECT_TRUE(versions.empty());
  EXPECT_TRUE(world.media.resolved.empty());
}

}  // namespace
}  // namespace qv::agent
