// The song job's world around the sites: searches that list a video twice or not at all, page
// addresses in both spellings, Last.fm's track video pages, the corvan site's playlist feed and
// page, and the mixtape blog's playlist pages.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "testworld/web/page_address.h"
#include "tests/testworld/web/web_fixture.h"

namespace qv::web {
namespace {

// Swaps the served catalog through the fixture's virtual catalog_text hook, so every test in this
// file talks to a server holding the song job's world rather than the small default catalog.
class WorldTest : public WebTest {
 protected:
  std::string catalog_text() override { return world_catalog_text(); }
};

// Every match of the pattern's first group, in order.
std::vector<std::string> all_of(const std::string& text, const std::string& pattern) {
  // Collects capture group 1 of each non-overlapping match, scanning left to right, so the pattern
  // needs at least one group. For example, all_of("<a href='x'><a href='y'>", "<a
  // href='([^']*)'>") gives {"x", "y"}.
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    out.push_back((*it)[1].str());
  return out;
}

std::string unslashed(std::string json) {
  for (auto at = json.find("\\/"); at != std::string::npos; at = json.find("\\/", at))
    json.erase(at, 1);
  return json;
}

TEST_F(WorldTest, SearchesListATwiceVideoUnderBothSpellingsAndNeverAnUnlistedOne) {
  // Each site pairs its own search request with its own way of pulling result links out of the
  // answer, because the seven sites each shape their results differently.
  const struct {
    const char* site;
    std::function<Answer()> search;
    std::function<std::vector<std::string>(const std::string&)> links;
  } cases[] = {
      {"tarvik",
       [&] {
         // The search word is the percent-encoded UTF-8 form of "zoë", the same in every case.
         return get("www.tarvik.example", "/news.php?lpage=1&rubrik=uoijv&searchWord=zo%C3%AB");
       },
       [](const std::string& b) { return all_of(b, "<a href='([^']*)'>"); }},
      {"wrenlo",
       [&] {
         return get("www.wrenlo.example",
                    "/suche/zo%C3%AB/uservideos/bestertreffer/1/?search=zo%C3%AB");
       },
       [](const std::string& b) { return all_of(b, "<a href=\"([^\"]*)\" class=\"cf-thumb\""); }},
      {"osprel",
       [&] { return get("www.osprel.example", "/tags/%7A%6F%C3%AB/page-1/?filters=1=0"); },
       [](const std::string& b) { return all_of(b, "<a href=\"([^\"]*)\""); }},
      {"kestane", [&] { return get("www.kestane.example", "/search?query=zo%C3%AB&page=1"); },
       [](const std::string& b) {
         return all_of(b, "<a href=\"([^\"]*)\" class=\"video-thumb\"");
       }},
      {"lunbi",
       [&] {
         // This site's search is a form POST, asking for the first page of at most 39 results.
         return post("www.lunbi.example", "/search/loadMoreVideos/",
                     "mySearch=zo%C3%AB&offset=0&limit=39");
       },
       [](const std::string& b) { return all_of(b, " href=\"([^\"]*)\""); }},
      {"pelvar", [&] { return get("www.pelvar.example", "/videos/zo%C3%AB?sort=1&page=1"); },
       [](const std::string& b) { return all_of(unslashed(b), "\"linkUrl\":\"([^\"]*)\""); }},
      {"corvan", [&] { return get("www.corvan.example", "/results?q=zo%C3%AB&page=1"); },
       [](const std::string& b) {
         // The corvan body is plain lines of "id|…". ECMAScript ^ matches only at the very start
         // of the text, so "\n" is the alternative for every later line. Each id is turned into a
         // /watch?v= path.
         std::vector<std::string> out;
         for (const std::string& id : all_of(b, "(?:^|\\n)([^|\\n]+)\\|"))
           out.push_back("/watch?v=" + id);
         return out;
       }},
  };
  // The test parses the same catalog text itself, so it can compare links against the Video
  // records the server is built from.
  Catalog catalog;
  std::string error;
  ASSERT_TRUE(parse_catalog(world_catalog_text(), catalog, error)) << error;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    const std::string host = std::string("www.") + c.site + ".example";
    const Answer search = c.search();
    ASSERT_EQ(search.status, 200);
    EXPECT_EQ(search.body.find("(Audio)"), std::string::npos);  // the unlisted upload
    const std::vector<std::string> links = c.links(search.body);
    // The official video is listed twice, so at least two links must come back.
    ASSERT_GE(links.size(), 2u);
    // Video ids are built from the song, the video number and the site's first two letters. For
    // example, "corvan" gives "zfv1co".
    const Video* official = find_video(catalog, "zfv1" + std::string(c.site).substr(0, 2));
    ASSERT_NE(official, nullptr);
    const auto absolute = [&](const std::string& link) {
      return link.rfind("http://", 0) == 0 ? link : "http://" + host + link;
    };
    // Link 0 must be the plain page address and link 1 the second spelling, page_url(…, true).
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string url = absolute(links[i]);
      EXPECT_EQ(url, page_url(*official, i == 1));
      EXPECT_EQ(video_of_page(catalog, url), official) << url;
      const Answer page = get(host, url.substr(7 + host.size()));
      EXPECT_EQ(page.status, 200) << url;
      EXPECT_NE(page.body.find(official->id), std::string::npos) << url;
    }
    // corvan's results name only the id: its second listing is an exact duplicate.
    EXPECT_EQ(links[0] == links[1], std::string(c.site) == "corvan");
    // The live video follows where the site carries it.
    if (const Video* live = find_video(catalog, "zfv2" + std::string(c.site).substr(0, 2))) {
      ASSERT_GE(links.size(), 3u);
      EXPECT_EQ(video_of_page(catalog, absolute(links[2])), live);
    }
  }
}

// video_of_page must accept extra query parameters, a port, and slugs or trailing path parts. It
// must reject another site's id, a wrong path, https, an unknown host, a missing scheme and the
// empty string.
TEST_F(WorldTest, PageAddressesOfOtherFormsAndOtherSitesNameNoVideo) {
  Catalog catalog;
  std::string error;
  ASSERT_TRUE(parse_catalog(world_catalog_text(), catalog, error)) << error;
  const struct {
    std::string url;
    const char* id;  // null: none
  } cases[] = {
      {"http://www.corvan.example/watch?v=zfv1co&feature=related", "zfv1co"},
      {"http://www.corvan.example/watch?feature=x&v=qav1co", "qav1co"},
      {"http://www.corvan.example:8080/watch?v=zfv1co", "zfv1co"},
      {"http://www.kestane.example/video/zfv1ke/", "zfv1ke"},
      {"http://www.kestane.example/video/any-slug/zfv1ke", "zfv1ke"},
      {"http://www.wrenlo.example/video/zfv1wr/any/thing", "zfv1wr"},
      {"http://www.pelvar.example/video/mvv1pe.html", "mvv1pe"},
      {"http://www.corvan.example/watch?v=zfv1wr", nullptr},  // wrenlo's video
      {"http://www.lunbi.example/video/zfv1lu/", nullptr},    // lunbi's path is /videos/
      {"http://www.tarvik.example/watch/", nullptr},
      {"https://www.tarvik.example/watch/zfv1ta", nullptr},
      {"http://www.nowhere.example/watch/zfv1ta", nullptr},
      {"www.tarvik.example/watch/zfv1ta", nullptr},
      {"", nullptr},
  };
  // A listed id is looked up in the catalog; a null id expects no video at all.
  for (const auto& c : cases) {
    const Video* v = video_of_page(catalog, c.url);
    EXPECT_EQ(v, c.id ? find_video(catalog, c.id) : nullptr) << c.url;
  }
  // Every video's page address in both spellings leads back to it.
  for (const Video& v : catalog.videos) {
    EXPECT_EQ(video_of_page(catalog, page_url(v)), &v) << page_url(v);
    EXPECT_EQ(video_of_page(catalog, page_url(v, true)), &v) << page_url(v, true);
  }
}

// The track list the music-site scraper reads: the items between the list marker and "</ul>".
std::string video_list(const std::string& page) {
  // The marker includes the double space and the closing quote. That keeps it from matching the
  // related list, whose class "…video-list-compact" only begins the same way.
  return between(page, "<ul class=\"clearit videos  video-list\">", "</ul>");
}

TEST_F(WorldTest, LastFmTrackPageListsTheSongsFlaggedVideosAfterAnUnrelatedList) {
  // The artist and title are lowercase and percent-encoded, with "&" left raw in the path.
  const Answer a = get("www.last.fm",
                       "/music/zo%c3%ab%20&%20the%20foxes/_/cr%c3%a8me%20br%c3%bbl%c3%a9e/+videos");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
  // The related list comes first, with a class that only begins like the track list's.
  const auto related = a.body.find("<ul class=\"clearit videos  video-list-compact\">");
  const auto list_at = a.body.find("<ul class=\"clearit videos  video-list\">");
  ASSERT_NE(related, std::string::npos);
  ASSERT_NE(list_at, std::string::npos);
  EXPECT_LT(related, list_at);
  // The related list also holds a corvan item, so a scraper that took the first corvan entry on
  // the page would pick the wrong video.
  EXPECT_NE(between(a.body, "video-list-compact\">", "</ul>").find("class=\"source-corvan"),
            std::string::npos);

  const std::string list = video_list(a.body);
  // [\s\S]*? is used because "." does not match newlines, and the lazy match stops each item at
  // its own first "</li>".
  const std::vector<std::string> items = all_of(list, "(<li[\\s\\S]*?</li>)");
  ASSERT_EQ(items.size(), 4u);
  // Official video (corvan), a clip of a site the sandbox lacks, the live video (corvan), the
  // cover (wrenlo only); the unlisted audio upload is not flagged.
  const struct {
    const char* source;
    const char* id_in_thumbnail;
  } expected[] = {
      {"corvan", "/vi/zfv1co/"},
      {"dailyclips", "/vi/zfdc/"},
      {"corvan", "/vi/zfv2co/"},
      {"wrenlo", nullptr},
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i]);
    EXPECT_NE(items[i].find(std::string("<li class=\"source-") + expected[i].source),
              std::string::npos);
    // Only the corvan and dailyclips items carry a /vi/<id>/ thumbnail; the wrenlo cover item must
    // have none.
    if (expected[i].id_in_thumbnail) {
      EXPECT_NE(items[i].find(expected[i].id_in_thumbnail), std::string::npos);
    } else {
      EXPECT_EQ(items[i].find("/vi/"), std::string::npos);
    }
  }
  // What the scraper reads of a corvan item: the thumbnail first, the first title attribute.
  EXPECT_EQ(between(items[0], "<img src=\"", "\""),
            "http://i.corvan.example/vi/zfv1co/default.jpg");
  // Titles stay HTML-escaped, so "&" and quotes appear as entities.
  EXPECT_EQ(between(items[0], "title=\"", "\""),
            "Zoë &amp; The Foxes - Crème Brûlée (Official Video)");
  EXPECT_EQ(between(items[2], "title=\"", "\""),
            "Zoë &amp; The Foxes - Crème Brûlée (Live) &quot;encore&quot;");
  EXPECT_EQ(between(items[3], "href=\"", "\""), "http://www.wrenlo.example/video/zfv3wr");
  // The thumbnail the page names is served.
  const Answer thumb = get("i.corvan.example", "/vi/zfv1co/default.jpg");
  EXPECT_EQ(thumb.status, 200);
  EXPECT_EQ(thumb.content_type, "image/jpeg");
}

TEST_F(WorldTest, LastFmFindsTracksByAnySpellingOfTheirNames) {
  const struct {
    std::string target;
    const char* corvan_id;  // of the first listed video; null: not found
  } cases[] = {
      {"/music/the%20quiet%20arcade/_/continue?/+videos", "qav1co"},  // "?" sent as it is
      {"/music/The%20Quiet%20Arcade/_/Continue?/+videos", "qav1co"},
      {"/music/The+Quiet+Arcade/_/Continue%3F/+videos", "qav1co"},
      {"/music/sunny%20&%20cher%20lane/_/fifty/fifty/+videos", "ffv1co"},
      {"/music/vera%20moss/_/100%%20rain/+videos", "vmv1co"},
      {"/music/vera+moss/_/100%25+rain/+videos", "vmv1co"},
      {"/music/%d0%bc%d0%b8%d1%80%d0%b0%20%d0%b2%d0%be%d0%bb%d0%ba%d0%be%d0%b2%d0%b0/_/"
       "%D0%91%D0%B5%D0%BB%D1%8B%D0%B5%20%D0%BD%D0%BE%D1%87%D0%B8/+videos",
       "mvv1co"},
      {"/music/the%20quiet%20arcade/_/continue/+videos", nullptr},
      {"/music/the%20quiet%20arcade/continue?/+videos", nullptr},
      {"/music/the%20quiet%20arcade/_/continue?", nullptr},
      {"/music/quiet%20arcade/_/continue?/+videos", nullptr},
      {"/music/the%20quiet%20arcade/_/continue?/+videos/extra", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const Answer a = get("www.last.fm", c.target);
    // A track that is not found gets a 404 page with no video list at all.
    if (!c.corvan_id) {
      EXPECT_EQ(a.status, 404);
      EXPECT_EQ(a.body.find("video-list"), std::string::npos);
      continue;
    }
    ASSERT_EQ(a.status, 200);
    // The id in the list's first "/vi/…/" thumbnail names the first corvan item.
    EXPECT_EQ(between(video_list(a.body), "/vi/", "/"), c.corvan_id);
  }
  // A track none of whose videos is flagged still has its list, with no corvan item in it.
  const Answer bare = get("www.last.fm", "/music/K%C5%8Dji%20Tanaka/_/Sakura%20Drift/+videos");
  ASSERT_EQ(bare.status, 200);
  EXPECT_EQ(video_list(bare.body).find("source-corvan"), std::string::npos);
  EXPECT_NE(video_list(bare.body).find("source-dailyclips"), std::string::npos);
}

TEST_F(WorldTest, CorvanFeedHasItsEntriesAfterThePlaylistId) {
  const Answer a = get("gdata.corvan.example", "/feeds/api/playlists/PLmix?v=2");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.content_type, "application/atom+xml; charset=utf-8");
  // Everything from the playlistId element on is treated as the entries part of the feed.
  const auto id_end = a.body.find("<cv:playlistId>PLmix</cv:playlistId>");
  ASSERT_NE(id_end, std::string::npos);
  // Only the playlist's own title stands before the id.
  EXPECT_EQ(count_of(a.body.substr(0, id_end), "<title type='text'>"), 1);
  EXPECT_NE(a.body.find("<title type='text'>Mix &amp; Match</title>"), std::string::npos);
  const std::string entries = a.body.substr(id_end);
  // The six entries follow the playlist order, with the Zoë song both first and last.
  EXPECT_EQ(all_of(entries, "<title type='text'>([^<]*)<"),
            (std::vector<std::string>{"Zoë &amp; The Foxes - Crème Brûlée",
                                      "The Quiet Arcade - Continue?", "Vera Moss - 100% Rain",
                                      "Мира Волкова - Белые ночи", "Kōji Tanaka - Sakura Drift",
                                      "Zoë &amp; The Foxes - Crème Brûlée"}));
  EXPECT_EQ(count_of(entries, "<entry>"), 6);
  EXPECT_EQ(count_of(entries, "</entry>"), 6);
  // The feed ends with "</feed>" and a newline, which are the last 8 characters.
  EXPECT_EQ(a.body.substr(a.body.size() - 8), "</feed>\n");
  // An entry links the song's right video on corvan, else its first corvan upload.
  EXPECT_NE(entries.find("href='http://www.corvan.example/watch?v=zfv1co&amp;feature=cvplaylist'"),
            std::string::npos);
  EXPECT_NE(entries.find("watch?v=ktv1co&amp;"), std::string::npos);

  // An empty playlist puts the closing feed tag straight after the id.
  const Answer empty = get("gdata.corvan.example", "/feeds/api/playlists/PLnone");
  ASSERT_EQ(empty.status, 200);
  EXPECT_NE(empty.body.find("<cv:playlistId>PLnone</cv:playlistId>\n</feed>"), std::string::npos);
  EXPECT_EQ(empty.body.find("<entry>"), std::string::npos);

  // An unknown id and a missing id both give a 404 that names no playlist.
  for (const char* target : {"/feeds/api/playlists/PLnope", "/feeds/api/playlists/"}) {
    const Answer missing = get("gdata.corvan.example", target);
    EXPECT_EQ(missing.status, 404) << target;
    EXPECT_EQ(missing.body.find("playlistId"), std::string::npos) << target;
  }
}

TEST_F(WorldTest, CorvanPlaylistPageListsTheSameSongs) {
  const Answer a = get("www.corvan.example", "/playlist?list=PLmix");
  ASSERT_EQ(a.status, 200);
  // The title attributes give the songs in playlist order, HTML-escaped as in the feed.
  EXPECT_EQ(all_of(a.body, "title=\"([^\"]*)\""),
            (std::vector<std::string>{"Zoë &amp; The Foxes - Crème Brûlée",
                                      "The Quiet Arcade - Continue?", "Vera Moss - 100% Rain",
                                      "Мира Волкова - Белые ночи", "Kōji Tanaka - Sakura Drift",
                                      "Zoë &amp; The Foxes - Crème Brûlée"}));
  // The second song's link carries index=2, so the index counts from 1.
  EXPECT_NE(a.body.find("<a href=\"/watch?v=qav1co&amp;list=PLmix&amp;index=2\""),
            std::string::npos);
  const Answer empty = get("www.corvan.example", "/playlist?list=PLnone");
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body.find(" - "), std::string::npos);
  EXPECT_EQ(get("www.corvan.example", "/playlist?list=PLnope").status, 404);
  EXPECT_EQ(get("www.corvan.example", "/playlist").status, 404);
}

TEST_F(WorldTest, MixtapePagesNameTheSongsEachInItsOwnWay) {
  const std::vector<std::string> songs = {"Zoë &amp; The Foxes - Crème Brûlée",
                                          "The Quiet Arcade - Continue?",
                                          "Vera Moss - 100% Rain",
                                          "Мира Волкова - Белые ночи",
                                          "Kōji Tanaka - Sakura Drift",
                                          "Zoë &amp; The Foxes - Crème Brûlée"};
  // Replaces the first " - " with the given separator. For example, joined("A - B", "  ") gives "A
  // B". Every song in the list contains " - ".
  const auto joined = [](const std::string& artist_title, const std::string& between) {
    const auto dash = artist_title.find(" - ");
    return artist_title.substr(0, dash) + between + artist_title.substr(dash + 3);
  };
  const struct {
    const char* folder;
    std::string pattern;  // one group per song
    std::function<std::string(const std::string&)> shape;
  } cases[] = {
      {"charts", "<td>([^<]* - [^<]*)</td>", [](const std::string& s) { return s; }},
      {"playlists", "<td headers=\"pltab1artist\">([^<]*</td><td headers=\"pltab1title\">[^<]*)<",
       [&](const std::string& s) { return joined(s, "</td><td headers=\"pltab1title\">"); }},
      {"tapes", "title=\"([^\"]*)\"", [](const std::string& s) { return s; }},
      {"clips", "title=\"([^\"]*)\"",
       [&](const std::string& s) { return joined(s, "  ") + "-Video"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = std::string("/") + c.folder + "/";
    const Answer a = get("www.mixtape.example", folder + "PLmix.html");
    ASSERT_EQ(a.status, 200);
    std::vector<std::string> wanted;
    for (const std::string& s : songs) wanted.push_back(c.shape(s));
    EXPECT_EQ(all_of(a.body, c.pattern), wanted);
    // The songs are the page's only " - " texts (in the forms that write it).
    const int dashes =
        std::string(c.folder) == "charts" || std::string(c.folder) == "tapes" ? 6 : 0;
    EXPECT_EQ(count_of(a.body, " - "), dashes);

    // The empty playlist page holds no song text and no title attribute. An unknown playlist, or
    // the name without ".html", gives a 404.
    const Answer empty = get("www.mixtape.example", folder + "PLnone.html");
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body.find(" - "), std::string::npos);
    EXPECT_EQ(empty.body.find("title=\""), std::string::npos);
    EXPECT_EQ(get("www.mixtape.example", folder + "PLnope.html").status, 404);
    EXPECT_EQ(get("www.mixtape.example", folder + "PLmix").status, 404);
  }
  // The index page must link the playlist pages of several folders, for both PLmix and PLnone.
  const Answer index = get("www.mixtape.example", "/");
  ASSERT_EQ(index.status, 200);
  for (const char* link :
       {"/charts/PLmix.html", "/playlists/PLmix.html", "/tapes/PLnone.html", "/clips/PLnone.html"})
    EXPECT_NE(index.body.find(link), std::string::npos) << link;
}

}  // namespace
}  // namespace qv::web
