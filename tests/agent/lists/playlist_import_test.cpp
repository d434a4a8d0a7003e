// Job "20": the corvan playlist feed and generic pages whose song pattern is learned from them.
#include <gtest/gtest.h>

#include <map>

#include "agent/lists/playlist_import.h"

namespace qv::agent {
namespace {

// A fake fetcher serving pages from by_url. asked keeps every requested URL in order, misses
// included, so tests can count fetches.
struct Pages {
  std::map<std::u16string, std::u16string> by_url;
  std::vector<std::u16string> asked;
  // The returned function captures this, so the Pages object must outlive every call made through
  // it.
  FetchText fetch() {
    return [this](std::u16string_view url) -> std::optional<std::u16string> {
      asked.emplace_back(url);
      const auto found = by_url.find(std::u16string(url));
      // An unknown URL behaves as a failed fetch.
      if (found == by_url.end()) return std::nullopt;
      return found->second;
    };
  }
};

// The feed's own title sits outside any entry and must not be read as a song. Each entry title is
// padded with a space on both sides.
std::u16string feed(const std::vector<std::u16string>& titles) {
  std::u16string text =
      u"<?xml version='1.0'?><feed xmlns:cv='http://gdata.corvan.example/schemas'>"
      u"<title type='text'>Not an entry</title><cv:playlistId>PL1</cv:playlistId>";
  for (const std::u16string& t : titles) {
    text += u"<entry><id>x</id><title type='text'> " + t + u" </title><link href='y'/></entry>";
  }
  return text + u"</feed>";
}

TEST(PlaylistImportTest, PlaylistIds) {
  // An id comes from the list= query value or from the path segment after /playlists/. An address
  // with neither gives an empty id.
  EXPECT_EQ(corvan_playlist_id(u"http://www.corvan.example/watch?v=x&list=ABC&index=2"), u"ABC");
  EXPECT_EQ(corvan_playlist_id(u"http://www.corvan.example/playlist?list=ABC"), u"ABC");
  EXPECT_EQ(corvan_playlist_id(u"http://www.corvan.example/playlists/XYZ"), u"XYZ");
  EXPECT_EQ(corvan_playlist_id(u"http://www.corvan.example/watch?v=x"), u"");
}

TEST(PlaylistImportTest, AFeedGivesItsEntriesOnce) {
  Pages pages;
  pages.by_url[u"http://gdata.corvan.example/feeds/api/playlists/ABC"] =
      feed({u"Artist - Song", u"Artist - Song", u"Zo&#235; - Caf&eacute; (Live)", u""});
  // Only the feed for ABC is fetched. The decoded "Café (Live)" loses its bracket group but keeps
  // the encoded trailing space as %20, and é and ë are encoded as %E9 and %EB.
  EXPECT_EQ(import_playlist(u"http://www.corvan.example/watch?v=x&list=ABC&index=2", pages.fetch()),
            u"{\"track\":[{\"name\":\"Song\",\"artist\":\"Artist\"},"
            u"{\"name\":\"Caf%E9%20\",\"artist\":\"Zo%EB\"}]}");
  EXPECT_EQ(pages.asked.size(), 1u);
}

TEST(PlaylistImportTest, ACorvanAddressWithoutPlaylistOrEntriesIsReadAsAPage) {
  Pages pages;
  // The playlist's feed exists but has no entries, so the import falls back to reading the address
  // itself as a page. That makes two fetches.
  pages.by_url[u"http://gdata.corvan.example/feeds/api/playlists/EMPTY"] = feed({});
  pages.by_url[u"http://www.corvan.example/playlist?list=EMPTY"] =
      u"<table><tr><td>Band - One</td></tr><tr><td>Band - Two</td></tr></table>";
  EXPECT_EQ(import_playlist(u"http://www.corvan.example/playlist?list=EMPTY", pages.fetch()),
            u"{\"track\":[{\"name\":\"One\",\"artist\":\"Band\"},{\"name\":\"Two\",\"artist\":\"Band\"}]}");
  EXPECT_EQ(pages.asked.size(), 2u);
  pages.asked.clear();
  // Without a playlist id no feed is asked for, only the page itself. Its fetch fails, so the
  // result is empty.
  EXPECT_EQ(import_playlist(u"http://www.corvan.example/watch?v=1", pages.fetch()), u"");
  EXPECT_EQ(pages.asked, std::vector<std::u16string>{u"http://www.corvan.example/watch?v=1"});
}

TEST(PlaylistImportTest, SevenTitleAttributesAreReadAsTheSongs) {
  std::u16string page = u"<html><body><ul>\n";
  for (int i = 1; i <= 7; ++i) {
    page += u"<li><a href=\"/s/" + std::u16string(1, u'0' + i) + u"\" title=\"Singer " +
            std::u16string(1, u'0' + i) + u" - Song " + std::u16string(1, u'0' + i) +
            u"\">play</a> <span>Lyrics - Extra</span></li>\n";
  }
  page += u"</ul></body></html>";
  const std::vector<std::u16string> titles = page_titles(page);
  ASSERT_EQ(titles.size(), 7u);
  EXPECT_EQ(titles[0], u"Singer 1 - Song 1");
  EXPECT_EQ(titles[6], u"Singer 7 - Song 7");
}

TEST(PlaylistImportTest, ATableTeachesItsCellMarkers) {
  // The heading also looks like "artist - song" but lies outside the repeated cell markers, so it
  // is not taken. The entity in the third cell is decoded.
  const std::u16string page =
      u"<html><h1>My list - 2020</h1><table>\n"
      u"<tr><td class=\"s\">Artist A - Song A</td></tr>\n"
      u"<tr><td class=\"s\">Artist B - Song B</td></tr>\n"
      u"<tr><td class=\"s\">Artist C - Song &amp; C</td></tr>\n"
      u"</table></html>";
  EXPECT_EQ(page_titles(page), (std::vector<std::u16string>{u"Artist A - Song A", u"Artist B - Song B",
                                                            u"Artist C - Song & C"}));
}

TEST(PlaylistImportTest, DoubleSpacedVideoTitlesBecomeArtistAndSong) {
  std::u16string page = u"<div>\n";
  // A double space is read as the artist/song split and the trailing "-Video" is dropped, e.g.
  // "Abba  Waterloo-Video" becomes "Abba - Waterloo".
  for (const char16_t* t : {u"Abba  Waterloo-Video", u"Queen  Bohemian Rhapsody-Video",
                            u"Blur  Song 2-Video", u"Muse  Uprising-Video", u"Yes  Roundabout-Video",
                            u"Cream  Crossroads-Video"}) {
    page += u"<a class=\"v\" title=\"" + std::u16string(t) + u"\" href=\"#\">x</a>\n";
  }
  page += u"</div>";
  const std::vector<std::u16string> titles = page_titles(page);
  ASSERT_EQ(titles.size(), 6u);
  EXPECT_EQ(titles[0], u"Abba - Waterloo");
  EXPECT_EQ(titles[1], u"Queen - Bohemian Rhapsody");
}

TEST(PlaylistImportTest, PagesWithoutSongsOrWithoutAnswer) {
  Pages pages;
  pages.by_url[u"http://list.example/none"] = u"<html><p>Nothing here</p></html>";
  // A page that loads but holds no songs gives an empty track list. A failed fetch or an empty
  // address gives an empty string.
  EXPECT_EQ(import_playlist(u"http://list.example/none", pages.fetch()), u"{\"track\":[]}");
  EXPECT_EQ(import_playlist(u"http://list.example/gone", pages.fetch()), u"");
  EXPECT_EQ(import_playlist(u"", pages.fetch()), u"");
}

}  // namespace
}  // namespace qv::agent
