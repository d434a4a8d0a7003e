// The title judgements: match key, similarity, all-words flag, keyword filter, official marker.
#include "agent/scoring.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::agent {
namespace {

TEST(ScoringTest, MatchKeyDropsPunctuationAndLatin1ButKeepsWideCharacters) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"crème brûlée - red door", u"crme brle  red door"},
      {u"x-ray a/b", u"xray ab"},
      {u"AZaz09 \t\n\u007f\u00a0\u00ff!", u"AZaz09 "},
      {u"\u0100\u4e2d\u6587", u"\u0100\u4e2d\u6587"},
      {u"", u""},
  };
  for (const auto& [text, key] : cases) {
    EXPECT_EQ(match_key(text), key) << testing::PrintToString(text);
  }
}

struct SimilarityCase {
  std::u16string title;
  std::u16string search;
  float similarity;
  int all_words;
};

TEST(ScoringTest, SimilarityCountsSpacesInTheDivisorAndMatchesInsideWords) {
  const SimilarityCase cases[] = {
      // Key "red door  blue sky ": five spaces, four words found.
      {u"Red Door - Blue Sky (Official Video)", u"red door - blue sky", 0.8f, 1},
      // The " - " costs one: the best an 'artist - title' search reaches is 2/3.
      {u"Artist Song", u"Artist - Song", 2.0f / 3.0f, 1},
      {u"lovely day", u"love", 1.0f, 1},
      {u"Hello", u"love", 0.0f, 0},
      // Upper-case and accents are compared after lower-casing and keying.
      {u"CRÈME", u"crème", 1.0f, 1},
      // A repeated search word counts twice.
      {u"la la land", u"la la x", 2.0f / 3.0f, 0},
      {u"title", u"", 0.0f, 1},
      {u"", u"word", 0.0f, 0},
      {u"", u"", 0.0f, 1},
  };
  for (const SimilarityCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.title) + " / " + testing::PrintToString(c.search));
    EXPECT_EQ(similarity(c.title, c.search), c.similarity);
    EXPECT_EQ(all_words_flag(c.title, c.search), c.all_words);
  }
}

TEST(ScoringTest, ThreeOfFiveWordsIsExactlyPointSixAsAFloat) {
  const float s = similarity(u"one two three", u"one two three four five");
  EXPECT_EQ(s, 0.6f);
  // Callers compare in float: strictly greater fails, at least passes. (As a double, 0.6f is
  // above 0.6, so a comparison with a double 0.6 would let it through.)
  EXPECT_FALSE(s > 0.6f);
  EXPECT_TRUE(s >= 0.6f);
}

TEST(ScoringTest, KeywordListIsComplete) {
  for (const std::u16string_view keyword : kRejectKeywords) {
    EXPECT_FALSE(keyword.empty());
  }
  EXPECT_EQ(kRejectKeywords.front(), u"reversed");
  EXPECT_EQ(kRejectKeywords.back(), u"mix");
}

struct FilterCase {
  std::u16string title;
  std::u16string search;
  int accepted;
};

TEST(ScoringTest, KeywordFilter) {
  const FilterCase cases[] = {
      {u"Song Title (Live at the Arena)", u"artist - song title", 0},
      {u"Song Title (Live at the Arena)", u"artist - song title live", 1},
      {u"Artist: Song", u"artist song", 0},
      {u"Artist - Song", u"artist song", 1},
      // A keyword the search text holds never rejects.
      {u"The Beaters - Hello", u"the beaters - hello", 1},
      {u"The Beaters - Hello", u"hello", 0},
      // Keywords hit inside longer words.
      {u"Rising Sun", u"sun", 0},
      {u"Still Alive", u"still", 0},
      {u"My Husband", u"my", 0},
      {u"Credits", u"song", 0},
      // Keywords with spaces hit only where the spaces stand; the title is not padded.
      {u"Dance in the Rain", u"dance the rain", 0},
      {u"Within", u"within", 1},
      {u"In Bloom", u"bloom", 1},
      {u"Rock @ Home", u"rock home", 0},
      {u"@home", u"home", 1},
      {u"Own Way", u"way", 0},
      {u"Known", u"known", 1},
      // Upper case in title and search text counts as lower case; accents are not keyed away.
      {u"KARAOKE", u"Song", 0},
      {u"Karaoke Night", u"KARAOKE night", 1},
      {u"L\u00c9O CHANTE Paris", u"paris", 0},
      {u"Leo chante Paris", u"paris", 1},
      {u"Across The Bay A.T.B. - Sun", u"sun", 0},
      {u"", u"", 1},
      {u"Plain Song", u"", 1},
  };
  for (const FilterCase& c : cases) {
    EXPECT_EQ(keyword_filter(c.title, c.search), c.accepted)
        << testing::PrintToString(c.title) << " / " << testing::PrintToString(c.search);
  }
}

TEST(ScoringTest, OfficialMarker) {
  const std::pair<std::u16string, int> cases[] = {
      {u"Song (OFFICIAL VIDEO)", 1},
      {u"Song - Official Music Video", 1},
      {u"Song (Official)", 1},
      {u"Official Audio", 0},
      {u"Official  Video", 0},
      {u"Song official", 0},
      {u"", 0},
  };
  for (const auto& [title, marked] : cases) {
    EXPECT_EQ(official_marker(title), marked) << testing::PrintToString(title);
  }
}

}  // namespace
}  // namespace qv::agent
