// Choosing among candidates: the stereo preference, duplicates, the orders and the
// elimination by distance to the mean.
#include <gtest/gtest.h>

#include "agent/song_job/candidates.h"

namespace qv::agent {
namespace {

// Builds a candidate with only its page, probed length and non_stereo value set, so each test sets
// just the fields its function reads.
Candidate with(const char16_t* page, int32_t seconds, int32_t non_stereo = 0) {
  Candidate c;
  c.page_url = page;
  c.probed_duration = seconds;
  c.non_stereo = non_stereo;
  return c;
}

std::vector<std::u16string> pages(const CandidateList& list) {
  std::vector<std::u16string> p;
  for (const Candidate& c : list) p.push_back(c.page_url);
  return p;
}

TEST(CandidatesTest, StereoIsPreferredOnlyWhenThereIsAny) {
  // Only the entry with non_stereo 1 is dropped, because 0 and -1 both count as stereo here.
  CandidateList mixed = {with(u"a", 200, 1), with(u"b", 200, 0), with(u"c", 200, -1)};
  prefer_stereo(mixed);
  EXPECT_EQ(pages(mixed), (std::vector<std::u16string>{u"b", u"c"}));
  // When no entry is stereo, the list is left whole rather than emptied.
  CandidateList mono = {with(u"a", 200, 1), with(u"b", 200, 1)};
  prefer_stereo(mono);
  EXPECT_EQ(mono.size(), 2u);
}

TEST(CandidatesTest, OnlyTheFirstOfTheSamePageStays) {
  // Pages compare exactly, so "A" survives beside "a". The "a" that is kept is the first one, with
  // length 1.
  CandidateList list = {with(u"a", 1), with(u"a", 2), with(u"b", 3), with(u"a", 4), with(u"A", 5)};
  remove_duplicate_pages(list);
  EXPECT_EQ(pages(list), (std::vector<std::u16string>{u"a", u"b", u"A"}));
  EXPECT_EQ(list[0].probed_duration, 1);
}

TEST(CandidatesTest, TheMeanEliminationKeepsTheMiddle) {
  // The mean is 270, which puts 210 at 60 away, 200 at 70 and 400 at 130, so only 210 is left.
  CandidateList list = {with(u"200", 200), with(u"210", 210), with(u"400", 400)};
  keep_closest_to_mean(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].page_url, u"210");
  // Distances are rounded to the nearest second, ties to even: 2.5 and 3.5 from a mean of
  // 202.5 become 2 and 4, so 200 goes second to last... and 205 (2.5 away) stays before 200.
  CandidateList ties = {with(u"200", 200), with(u"205", 205)};
  keep_closest_to_mean(ties);
  EXPECT_EQ(ties[0].page_url, u"200");
  // An empty list has no mean and comes back empty.
  CandidateList empty;
  keep_closest_to_mean(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(CandidatesTest, SortsAreStable) {
  CandidateList list = {with(u"a", 1), with(u"b", 1), with(u"c", 1), with(u"d", 1)};
  list[0].preference_weight = 50;
  list[2].preference_weight = 100;
  list[3].preference_weight = 50;
  // Sorts by weight, highest first, and equal weights keep their order: c (100), then a and d
  // (50), then b (unset).
  sort_by_preference(list);
  EXPECT_EQ(pages(list), (std::vector<std::u16string>{u"c", u"a", u"d", u"b"}));
  for (Candidate& c : list) c.audio_bitrate = c.page_url == u"b" ? 320 : 128;
  // Only b has the higher bitrate, so it moves to the front and the rest keep their order.
  sort_by_bitrate(list);
  EXPECT_EQ(pages(list), (std::vector<std::u16string>{u"b", u"c", u"a", u"d"}));
  // After the bitrate sort, position 1 holds c. It alone gets a difference of 5, so it sinks to
  // the end.
  list[1].duration_difference = 5;
  sort_by_duration_difference(list);
  EXPECT_EQ(pages(list), (std::vector<std::u16string>{u"b", u"a", u"d", u"c"}));
}

TEST(CandidatesTest, ListingBlock) {
  Candidate c = with(u"http://p/1", 225);
  c.display_text = display_text(u"osprel.example", u"Song", u"Duration:  225 sec<br>\n<br>\n");
  // Similarity is shown as a percentage with one decimal: 0.875 gives 87.5 and two thirds gives
  // 66.7.
  c.similarity = 0.875f;
  EXPECT_EQ(listing_block(c),
            u"<h1>http://p/1</h1><br>osprel.example<br>Song <br>  Duration:  225 sec<br>\n<br>\n"
            u"\n percent: 87.5<br><br>\n");
  c.similarity = 2.0f / 3.0f;
  EXPECT_NE(listing_block(c).find(u"percent: 66.7<"), std::u16string::npos);
}

}  // namespace
}  // namespace qv::agent
