// Artist and title parts, bracket removal, playlist page clean-up and the performer alias.
#include "agent/normalise.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::agent {
namespace {

struct PartCase {
  std::u16string text;
  std::u16string artist;
  std::u16string title;
};

TEST(NormaliseTest, ArtistAndTitleParts) {
  const std::u16string en_dash_decoded = u"Artist\u2013Title";
  const std::u16string mdash_decoded = std::u16string(u"Artist ") + char16_t{151} + u" Title";
  const std::u16string ndash_decoded = std::u16string(u"Artist") + char16_t{150} + u"Title";
  const PartCase cases[] = {
      {u"Artist - Title", u"Artist", u"Title"},
      // Only the first separator parts; later ones belong to the title.
      {u"Artist: Title - Live", u"Artist", u"Title - Live"},
      {u"Artist ~ Title", u"Artist", u"Title"},
      {en_dash_decoded, u"Artist", u"Title"},
      {mdash_decoded, u"Artist", u"Title"},
      // The decoded "&ndash;" separates nothing.
      {ndash_decoded, ndash_decoded, ndash_decoded},
      // No separator: both parts are the text, the artist trimmed, the title as it came.
      {u"Title", u"Title", u"Title"},
      {u" Artist ", u"Artist", u" Artist "},
      // Nothing after the separator: the whole input, untrimmed.
      {u"Artist - ", u"Artist", u"Artist - "},
      {u"Artist -   ", u"Artist", u"Artist -   "},
      // Nothing before it: no artist.
      {u"- Title", u"", u"Title"},
      {u"   - Title", u"", u"Title"},
      {u"x-ray-band", u"x", u"ray-band"},
      {u"", u"", u""},
  };
  for (const PartCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(artist_part(c.text), c.artist);
    EXPECT_EQ(title_part(c.text), c.title);
  }
}

TEST(NormaliseTest, BracketRemovalTakesTheFirstGroupOfEachKindWithItsRepetitions) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Song (Live) (Live)", u"Song  "},
      {u"Song (a) (b)", u"Song  (b)"},
      {u"Song [HD] (Live)", u"Song  "},
      {u"Song [HD] [Lyrics] [HD]", u"Song  [Lyrics] "},
      {u"Song () [x]", u"Song () "},
      {u"Song (unclosed", u"Song (unclosed"},
      {u"Song )odd( (x)", u"Song )odd"},
      {u"Song (a(b)) c", u"Song ) c"},
      {u"", u""},
  };
  for (const auto& [title, expected] : cases) {
    EXPECT_EQ(remove_brackets(title), expected) << testing::PrintToString(title);
  }
}

TEST(NormaliseTest, PlaylistPageCleanUp) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Playlist - Best Of", u" Best Of"},
      {u"A --- B", u"A -- B"},
      {u"A&#8211;B", u"A-B"},
      {u"A&#x2013;B A&ndash;B A&#x2014;B A&#8212;B A&mdash;B A~B", u"A-B A-B A-B A-B A-B A-B"},
      {std::u16string(u"A") + char16_t{151} + u"B", u"A-B"},
      // The unified dashes meet the "--" step.
      {u"A-&ndash;B", u"A-B"},
      {u"<tr><td>1</td><td headers=\"pltab1title\">Band</td><td headers=\"pltab2title\">Song</td>",
       u"<tr><td>1 - Band - Song</td>"},
      {u"", u""},
  };
  for (const auto& [page, expected] : cases) {
    EXPECT_EQ(clean_playlist_page(page), expected) << testing::PrintToString(page);
  }
}

TEST(NormaliseTest, SearchTextAliasReplacesTheStylisedNameCaseSensitively) {
  const std::u16string stylised(kStylisedPerformer);
  const std::u16string plain(kPlainPerformer);
  EXPECT_EQ(search_text_alias(stylised + u" - Song, " + stylised), plain + u" - Song, " + plain);
  EXPECT_EQ(search_text_alias(u"ja$per vale - Song"), u"ja$per vale - Song");
  EXPECT_EQ(search_text_alias(u""), u"");
}

}  // namespace
}  // namespace qv::agent
