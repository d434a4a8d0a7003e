// Every site's search, asked the way its plug-in asks, through the Host-header dispatch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "tests/testworld/web/web_fixture.h"

namespace qv::web {
namespace {

// The pieces of text that each start with marker.
std::vector<std::string> items(const std::string& text, const std::string& marker) {
  // Each later search starts at at + 1 so that it skips the marker just found. Each piece then
  // runs to the next marker, and the last one runs to the end of text; text before the first
  // marker is dropped.
  std::vector<std::string> out;
  for (auto at = text.find(marker); at != std::string::npos;) {
    const auto next = text.find(marker, at + 1);
    out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// Text goes into the target unescaped, so callers pass it already encoded, with spaces as "+".
// page counts from 1.
std::string tarvik(const std::string& text, int page) {
  return "/news.php?lpage=" + std::to_string(page) + "&rubrik=uoijv&searchWord=" + text +
         "&searchChannel=&searchOrder=";
}
std::string wrenlo(const std::string& text, int page) {
  return "/suche/" + text + "/uservideos/bestertreffer/" + std::to_string(page) +
         "/?search=" + text;
}
// pct_text is inserted as is, so it must already be percent-encoded; the constants below are
// ready-made for it.
std::string osprel(const std::string& pct_text, int page) {
  return "/tags/" + pct_text + "/page-" + std::to_string(page) + "/?filters=1=0";
}
std::string kestane(const std::string& text, int page) {
  return "/search?query=" + text + "&page=" + std::to_string(page) +
         "&asc=&tabName=video&numPerPage=50&contentTypeId=1&s=search";
}
// Here page counts from 0 and each page spans 40 results: page 2 gives offset 80 with limit 39,
// which is indices 80 to 119.
std::string lunbi_form(const std::string& text, int page) {
  return "mySearch=" + text + "&offset=" + std::to_string(page * 40) + "&limit=39";
}
std::string pelvar(const std::string& text, int page) {
  return "/videos/" + text + "?sort=1&page=" + std::to_string(page);
}
std::string corvan(const std::string& text, int page) {
  return "/results?q=" + text + "&page=" + std::to_string(page);
}

constexpr const char* kManyOsprel = "%6D%61%6E%79%20%76%6F%69%63%65%73";  // "many voices"
constexpr const char* kZoeOsprel = "%7A%6F%C3%AB";                        // "zoë"

TEST_F(WebTest, EverySitePagesThroughAllHitsToAnEmptyPage) {
  // Each case pairs a fetch for a 0-based page with the marker that starts one hit and the number
  // of hits a full page holds.
  const struct {
    const char* name;
    std::function<Answer(int page)> fetch;  // page counted from 0
    const char* item_marker;
    int per_page;
    const char* on_every_page;  // the page-end marker the plug-in stops on
  } cases[] = {
      {"tarvik", [&](int p) { return get("www.tarvik.example", tarvik("many+voices", p + 1)); },
       "<div class='sCenter vViews'>", 20, "</html>"},
      {"wrenlo", [&](int p) { return get("www.wrenlo.example", wrenlo("many+voices", p + 1)); },
       "liz_cf-video-list-item-image", 20, "/v2/search/serp_2.jpg"},
      {"osprel", [&](int p) { return get("www.osprel.example", osprel(kManyOsprel, p + 1)); },
       "<li id=\"i", 24, "</html>"},
      {"kestane", [&](int p) { return get("www.kestane.example", kestane("many+voices", p + 1)); },
       "<li id=\"E_", 50, "<div id=\"ERROR_CONT\">"},
      {"lunbi",
       [&](int p) {
         // The lunbi form takes p itself, because its offset is already counted from page 0.
         return post("www.lunbi.example", "/search/loadMoreVideos/", lunbi_form("many+voices", p));
       },
       "<li class=\"browse-content-item-videos", 40, "<!-- results"},
      {"pelvar", [&](int p) { return get("www.pelvar.example", pelvar("many+voices", p + 1)); },
       "{\"pictureId\"", 20, "\"videos\":["},
      {"corvan", [&](int p) { return get("www.corvan.example", corvan("many%20voices", p + 1)); },
       "|Many Voices - Track ", 20, ""},
  };
  // SCOPED_TRACE names the site in every failure raised inside this iteration.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int total = 0;
    int page = 0;
    for (;; ++page) {
      // Stops a site that never returns an empty page; the loop would otherwise run forever.
      ASSERT_LT(page, 10);
      const Answer a = c.fetch(page);
      ASSERT_EQ(a.status, 200);
      // For corvan the marker is empty, which find matches at 0, so the check holds for any body.
      EXPECT_NE(a.body.find(c.on_every_page), std::string::npos);
      const int n = count_of(a.body, c.item_marker);
      if (n == 0) break;
      // Each page must be full until the last one. With 45 hits and 20 per page, pages 0, 1 and 2
      // give 20, 20 and 5, and page 3 is empty.
      EXPECT_EQ(n, std::min(c.per_page, kManyVoices - total)) << "page " << page;
      total += n;
    }
    EXPECT_EQ(total, kManyVoices);
    // page is the index of the first empty page, which equals the page count rounded up: 45 hits
    // give (45 + 19) / 20 = 3. An exact multiple such as 40 gives 2, so a full last page must
    // still be followed by an empty one.
    EXPECT_EQ(page, (kManyVoices + c.per_page - 1) / c.per_page);
  }
}

TEST_F(WebTest, TarvikItemsCarryFieldsGroupedViewsAndStars) {
  // The query is the UTF-8 text percent-encoded, with "+" for the space.
  const Answer a = get("www.tarvik.example", tarvik("zo%C3%AB+cr%C3%A8me", 1));
  ASSERT_EQ(a.status, 200);
  // The plug-in may send the UTF-8 bytes unescaped.
  EXPECT_EQ(get("www.tarvik.example", tarvik("zo\xC3\xAB+cr\xC3\xA8me", 1)).body, a.body);
  EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
  const auto it = items(a.body, "<div class='sCenter vViews'>");
  // Both the official and the live video of that song match, in this order.
  ASSERT_EQ(it.size(), 2u);
  EXPECT_EQ(between(it[0], "class='vLink' title='", "'"),
            "Zo&#235; &amp; The Foxes - Cr&#232;me Br&#251;l&#233;e (Official Video)");
  EXPECT_EQ(between(it[1], "class='vLink' title='", "'"),
            "ZO&#203; &amp; the foxes - Cr&#232;me Br&#251;l&#233;e (Live) &quot;encore&quot;");
  EXPECT_EQ(between(it[0], "nge: ", "<"), "3:17");
  // The views sit in the span whose id starts with vc; cutting the item there makes between take
  // the first ">" after that span.
  EXPECT_EQ(between(it[0].substr(it[0].find("<span id='vc")), ">", "<"), "1.234.567");
  EXPECT_EQ(between(it[0], "href='", "'"), "/watch/zfv1ta");
  EXPECT_EQ(between(it[0], " src='", "'"), "http://www.tarvik.example/thumbs/zfv1ta.jpg");
  const std::string stars0 = between(it[0], "class='rating'", "</");
  // A red star counts 20 and a half star 10. The totals must equal the 90 and 50 in the catalog
  // lines of the two videos.
  EXPECT_EQ(count_of(stars0, "m_star_red") * 20 + count_of(stars0, "m_star_half") * 10, 90);
  const std::string stars1 = between(it[1], "class='rating'", "</");
  EXPECT_EQ(count_of(stars1, "m_star_red") * 20 + count_of(stars1, "m_star_half") * 10, 50);

  // Every third thumbnail is lazy: a placeholder in src and the real address in longdesc.
  const auto many = items(get("www.tarvik.example", tarvik("many+voices", 1)).body,
                          "<div class='sCenter vViews'>");
  // A first page of the many-voices search is full, at 20 items.
  ASSERT_EQ(many.size(), 20u);
  // many[2] is the third item, which is lazy, so its real address sits in longdesc; many[1] is not
  // lazy.
  EXPECT_EQ(between(many[2], " longdesc='", "'"), "http://www.tarvik.example/thumbs/m2v1ta.jpg");
  EXPECT_EQ(many[1].find("longdesc"), std::string::npos);
}

TEST_F(WebTest, WrenloLinesGiveFourCharacterLengthsViewsAndFishes) {
  const Answer a = get("www.wrenlo.example", wrenlo("zo%C3%AB", 1));
  ASSERT_EQ(a.status, 200);
  const auto it = items(a.body, "liz_cf-video-list-item-image");
  ASSERT_EQ(it.size(), 1u);
  EXPECT_EQ(between(it[0], "<a href=\"", "\""), "/video/zfv1wr");
  EXPECT_EQ(between(it[0], " src=\"", "\""), "http://www.wrenlo.example/thumbs/zfv1wr.jpg");
  // The title is read only from the headline's own line, so later text in the item cannot end it
  // early.
  const std::string title_line = between(it[0], "cf-headline cf-bold", "\n");
  EXPECT_EQ(between(title_line, "\">", "<"), "Zoë &amp; The Foxes - Crème Brûlée (Official Video)");
  const std::string length_line = it[0].substr(it[0].find("nge:"));
  EXPECT_EQ(between(length_line, ">", "<"), "3:17");  // four characters: the plug-in pads it
  EXPECT_EQ(between(length_line, "Aufrufe: <span class=\"cf-headline cf-bold\">", "<"), "1234567");
  // Four full fishes and one half fish, each on its own line.
  const std::string fishes = between(it[0], "cf-voting-fishes\">\n", "</div>");
  EXPECT_EQ(count_of(fishes, "cf-voting-fish-full"), 4);
  EXPECT_EQ(count_of(fishes, "cf-voting-fish-half"), 1);
  EXPECT_EQ(count_of(fishes, "\n"), 5);
  // The end-of-page line comes after the last item.
  EXPECT_GT(a.body.find("/v2/search/serp_2.jpg"), a.body.rfind("cf-voting-fish"));
}

TEST_F(WebTest, OsprelTakesItsPercentTemplateAndShowsStatsLines) {
  const Answer a = get("www.osprel.example", osprel(kZoeOsprel, 1));
  ASSERT_EQ(a.status, 200);
  const auto it = items(a.body, "<li id=\"i");
  ASSERT_EQ(it.size(), 1u);
  EXPECT_EQ(between(it[0], "href=\"", "\""), "http://www.osprel.example/watch/zfv1os/");
  EXPECT_EQ(between(it[0], "title=\"", "\""), "Zoë &amp; The Foxes - Crème Brûlée (Official Video)");
  EXPECT_EQ(between(it[0], "data-src=\"", "\""), "http://www.osprel.example/thumbs/zfv1os.jpg");
  EXPECT_EQ(between(it[0], "<span>", "<"), "3:17");
  // The stats are the single line after the ItemStats opening tag.
  const std::string stats = between(it[0], " class=\"ItemStats\">\n", "\n");
  // The tabs are part of the expected markup around the views.
  EXPECT_EQ(between(stats, "| \t\t\t\t<em >", "<"), "1,234,567");
  EXPECT_EQ(between(stats, "<em >Rated ", "<"), "4.5");
  // Page addresses alternate: relative ones lack the web host.
  const auto many = items(get("www.osprel.example", osprel(kManyOsprel, 1)).body, "<li id=\"i");
  ASSERT_EQ(many.size(), 24u);
  // many[1] is an item with a relative address, which lacks the host that the first item's link
  // has.
  EXPECT_EQ(between(many[1], "href=\"", "\""), "/watch/m1v1os/");
}

TEST_F(WebTest, KestaneGivesFiftyAPageWithCommaViews) {
  const Answer a = get("www.kestane.example", kestane("zo%C3%AB", 1));
  ASSERT_EQ(a.status, 200);
  const auto it = items(a.body, "<li id=\"E_");
  ASSERT_EQ(it.size(), 1u);
  EXPECT_EQ(between(it[0], "<a href=\"", "\""), "/video/zfv1ke");
  EXPECT_EQ(between(it[0], "title=\"", "\""), "Zoë &amp; The Foxes - Crème Brûlée (Official Video)");
  EXPECT_EQ(between(it[0], "src=\"", "\""), "http://www.kestane.example/thumbs/zfv1ke.jpg");
  EXPECT_EQ(between(it[0], "<li><strong>", "</strong></li>"), "3:17");
  // The first strong holds the length; cutting after its close makes between pick the second one,
  // the views.
  EXPECT_EQ(between(it[0].substr(it[0].find("</strong></li>")), "<strong>", "</strong> Views</li>"),
            "1,234,567");
  // The last item must come before the error block, which marks the end of the list.
  EXPECT_LT(a.body.rfind("<li id=\"E_"), a.body.find("<div id=\"ERROR_CONT\">"));
}

TEST_F(WebTest, LunbiAnswersItsPostFormWithDashedTitles) {
  const Answer a = post("www.lunbi.example", "/search/loadMoreVideos/", lunbi_form("zo%C3%AB", 0));
  ASSERT_EQ(a.status, 200);
  const auto it = items(a.body, "<li class=\"browse-content-item-videos");
  ASSERT_EQ(it.size(), 1u);
  EXPECT_EQ(between(it[0], " href=\"", "\""), "/videos/zfv1lu/");
  EXPECT_EQ(between(it[0], " src=\"", "\""), "http://www.lunbi.example/thumbs/zfv1lu.jpg");
  // This site joins artist and title with an em dash, not the hyphen of the catalog.
  EXPECT_EQ(between(it[0], "title=\"", "\""),
            "Zoë &amp; The Foxes &mdash; Crème Brûlée (Official Video)");
  // The plug-in posts its form in the 8-bit code page.
  EXPECT_EQ(count_of(post("www.lunbi.example", "/search/loadMoreVideos/", lunbi_form("zo\xEB", 0)).body,
                     "<li class=\"browse-content-item-videos"),
            1);
  // Only the POST is served there.
  EXPECT_EQ(get("www.lunbi.example", "/search/loadMoreVideos/?mySearch=zo%C3%AB").status, 404);
  // offset and limit pick the window: limit is the last index counted from offset.
  const Answer window = post("www.lunbi.example", "/search/loadMoreVideos/",
                             "mySearch=many+voices&offset=110&limit=4");
  const auto w = items(window.body, "<li class=\"browse-content-item-videos");
  ASSERT_EQ(w.size(), 5u);
  // w[0] is result 110, so w[1] is result 111, and this site gives its link as an absolute
  // address.
  EXPECT_EQ(between(w[1], " href=\"", "\""), "http://www.lunbi.example/videos/m111v1lu/");
}

TEST_F(WebTest, PelvarAnswersTheSearchPageAndJsonWithEscapedSlashes) {
  // The search path without a page query is answered with the HTML page; adding the sort and page
  // query turns it into JSON.
  const Answer first = get("www.pelvar.example", "/videos/zo%C3%AB+cr%C3%A8me/");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.content_type, "text/html; charset=utf-8");

  const Answer a = get("www.pelvar.example", pelvar("zo%C3%AB+cr%C3%A8me", 1));
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.content_type, "application/json; charset=utf-8");
  const auto it = items(a.body, "{\"pictureId\"");
  ASSERT_EQ(it.size(), 1u);
  // JSON here escapes each "/" as "\/", which target_of undoes before opening the link.
  EXPECT_EQ(between(it[0], "\"thumbUrl\":\"", "\""),
            "http:\\/\\/www.pelvar.example\\/thumbs\\/zfv1pe.jpg");
  EXPECT_EQ(between(it[0], "\"linkUrl\":\"", "\""), "http:\\/\\/www.pelvar.example\\/video\\/zfv1pe");
  EXPECT_EQ(between(it[0], "\"title\":\"", "\""),
            "Zoë &amp; The Foxes - Crème Brûlée (Official Video)");
  EXPECT_EQ(between(it[0], "nge: ", "<"), "3:17");
  // A "+" of the text is a space; "%2B" a plus sign.
  EXPECT_EQ(count_of(get("www.pelvar.example", pelvar("many%2Bvoices", 1)).body, "pictureId"), 0);
}

TEST_F(WebTest, CorvanListsOneHitALine) {
  const Answer a = get("www.corvan.example", corvan("zo%C3%AB", 1));
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.content_type, "text/plain; charset=utf-8");
  // One line per hit: id, title, length, views and thumbnail, joined by "|" and ended by a
  // newline.
  EXPECT_EQ(a.body,
            "zfv1co|Zoë &amp; The Foxes - Crème Brûlée (Official Video)|3:17|1234567|"
            "http://www.corvan.example/thumbs/zfv1co.jpg\n");
  // The query has one hit, so page 2 is empty; an empty query also gives an empty body.
  EXPECT_EQ(get("www.corvan.example", corvan("zo%C3%AB", 2)).body, "");
  EXPECT_EQ(get("www.corvan.example", corvan("", 1)).body, "");
}

// The page address a search gives, as the host-relative target the site serves.
std::string target_of(std::string link, const std::string& host) {
  // Each "\/" becomes "/"; searching again from at is enough, since the character left at at is
  // now "/".
  for (auto at = link.find("\\/"); at != std::string::npos; at = link.find("\\/", at))
    link.replace(at, 2, "/");
  const std::string origin = "http://" + host;
  // rfind(origin, 0) == 0 tests whether link starts with origin; an absolute link on this host
  // loses that prefix, and a relative link is returned as it is.
  return link.rfind(origin, 0) == 0 ? link.substr(origin.size()) : link;
}

TEST_F(WebTest, EverySearchLinkOpensItsVideoPage) {
  const struct {
    const char* host;
    std::function<Answer()> search;
    std::function<std::string(const std::string&)> link;  // of the first hit
    const char* suffix;  // what the site's plug-in adds to the link
  } cases[] = {
      {"www.tarvik.example", [&] { return get("www.tarvik.example", tarvik("zo%C3%AB", 1)); },
       [](const std::string& b) { return between(b, "<a href='", "'"); }, ""},
      {"www.wrenlo.example", [&] { return get("www.wrenlo.example", wrenlo("zo%C3%AB", 1)); },
       [](const std::string& b) { return between(b, "<a href=\"", "\""); }, ""},
      {"www.osprel.example", [&] { return get("www.osprel.example", osprel(kZoeOsprel, 1)); },
       [](const std::string& b) { return between(b, "<a href=\"", "\""); }, ""},
      {"www.kestane.example", [&] { return get("www.kestane.example", kestane("zo%C3%AB", 1)); },
       [](const std::string& b) { return between(b, "<a href=\"", "\""); }, ""},
      {"www.lunbi.example",
       [&] {
         return post("www.lunbi.example", "/search/loadMoreVideos/", lunbi_form("zo%C3%AB", 0));
       },
       [](const std::string& b) { return between(b, " href=\"", "\""); }, ""},
      {"www.pelvar.example", [&] { return get("www.pelvar.example", pelvar("zo%C3%AB", 1)); },
       [](const std::string& b) { return between(b, "\"linkUrl\":\"", "\""); }, ".html"},
      {"www.corvan.example", [&] { return get("www.corvan.example", corvan("zo%C3%AB", 1)); },
       [](const std::string& b) { return "/watch?v=" + b.substr(0, b.find('|')); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // Each link lambda reads the first hit, since between and find stop at the first match.
    const std::string link = c.link(c.search().body);
    ASSERT_FALSE(link.empty());
    // pelvar links get ".html" appended before the request.
    const std::string target = target_of(link, c.host) + c.suffix;
    const Answer page = get(c.host, target);
    EXPECT_EQ(page.status, 200) << target;
    const auto at = target.find("zfv1");
    ASSERT_NE(at, std::string::npos) << target;
    // "zfv1" plus the two letters of the site makes the six-character id, which the video page
    // must contain.
    EXPECT_NE(page.body.find(target.substr(at, 6)), std::string::npos) << target;
  }
}

TEST_F(WebTest, TarvikThumbnailsNameTheirNumberAndSometimesTheHighQualityVariant) {
  std::set<std::string> numbers;
  int high_quality = 0;
  // Visits the watch page of every many-voices video on tarvik, in the id form m<i>v1ta.
  for (int i = 0; i < kManyVoices; ++i) {
    const std::string id = "m" + std::to_string(i) + "v1ta";
    const std::string page = get("www.tarvik.example", "/watch/" + id).body;
    std::smatch m;
    const std::string image = between(page, "<meta property='og:image' content='", "'");
    // The number must be 0 to 5, and "_hq.jpg" may follow the first ".jpg".
    ASSERT_TRUE(std::regex_match(
        image, m, std::regex("http://www\\.tarvik\\.example/thumbs/media/" + id +
                             "_([0-5])\\.jpg(_hq\\.jpg)?")))
        << image;
    numbers.insert(m[1].str());
    // matched is a bool, so this adds 1 for each page with the high-quality form.
    high_quality += m[2].matched;
  }
  // All six numbers occur, and the high-quality form shows up on some pages but not all.
  EXPECT_EQ(numbers.size(), 6u);
  EXPECT_GT(high_quality, 0);
  EXPECT_LT(high_quality, kManyVoices);
}

// Only the Lost Signal video carries "nolink" in the catalog. corvan is absent here because its
// lines have no link markup.
TEST_F(WebTest, AnItemWithoutLinkHasNoLinkMarker) {
  const struct {
    const char* site;
    std::function<Answer()> fetch;
    const char* item_marker;
    const char* link_marker;
  } cases[] = {
      {"tarvik", [&] { return get("www.tarvik.example", tarvik("nowhere", 1)); },
       "<div class='sCenter vViews'>", "href='"},
      {"wrenlo", [&] { return get("www.wrenlo.example", wrenlo("nowhere", 1)); },
       "liz_cf-video-list-item-image", "<a href=\""},
      {"osprel", [&] { return get("www.osprel.example", osprel("%6E%6F%77%68%65%72%65", 1)); },
       "<li id=\"i", "href=\""},
      {"kestane", [&] { return get("www.kestane.example", kestane("nowhere", 1)); },
       "<li id=\"E_", "<a href=\""},
      {"lunbi",
       [&] { return post("www.lunbi.example", "/search/loadMoreVideos/", lunbi_form("nowhere", 0)); },
       "<li class=\"browse-content-item-videos", " href=\""},
      {"pelvar", [&] { return get("www.pelvar.example", pelvar("nowhere", 1)); },
       "{\"pictureId\"", "\"linkUrl\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    const Answer a = c.fetch();
    ASSERT_EQ(a.status, 200);
    const auto it = items(a.body, c.item_marker);
    ASSERT_EQ(it.size(), 1u);
    // The item is found through its song title, since it has no link to find it by.
    EXPECT_NE(it[0].find("Nowhere Link"), std::string::npos);
    EXPECT_EQ(it[0].find(c.link_marker), std::string::npos);
  }
}

// A plain TEST without the fixture: each pass builds its own server on a free port.
TEST(Server, StopsWhenAskedRightAfterItsStart) {
  // A stop that comes before the listening has begun must still end run(); repeated, so that
  // it also lands in the short moment between the start of run() and its listening.
  for (int i = 0; i < 50; ++i) {
    // An empty catalog and no log callback are enough for a server that only starts and stops.
    Server server(Catalog{}, nullptr);
    ASSERT_GT(server.bind(0), 0);
    std::thread serving([&server] { server.run(); });
    // Odd passes yield once, so stop() comes at different moments relative to run().
    if (i % 2) std::this_thread::yield();
    server.stop();
    serving.join();  // hangs (and the test times out) when the stop is lost
  }
  // stop() on a server that was never bound or run must return, with no thread to join.
  Server never_run(Catalog{}, nullptr);
  never_run.stop();
}

TEST_F(WebTest, HostHeaderPicksTheSite) {
  // The same path on another host is not that site's page.
  EXPECT_EQ(get("www.tarvik.example", "/results?q=zo%C3%AB&page=1").status, 404);
  // Unknown and empty Host headers also get 404, even for a path that corvan serves.
  EXPECT_EQ(get("www.unknown.example", corvan("zo%C3%AB", 1)).status, 404);
  EXPECT_EQ(get("", corvan("zo%C3%AB", 1)).status, 404);
  EXPECT_EQ(get("www.corvan.example", "/nothing-here").status, 404);
  // A port in the Host header and upper case do not matter.
  const Answer a = get("WWW.Corvan.Example:8080", corvan("zo%C3%AB", 1));
  EXPECT_EQ(a.status, 200);
  // Exactly one hit line, the same answer as with the plain host name.
  EXPECT_EQ(count_of(a.body, "\n"), 1);

  // Stopping and joining here means the server thread writes no more log lines while log_ is read;
  // the log keeps the host lower-case without its port, and an empty host leaves two spaces.
  TearDown();
  EXPECT_THAT(log_, ::testing::UnorderedElementsAre(
                        "GET www.tarvik.example /results?q=zo%C3%AB&page=1 404",
                        "GET www.unknown.example /results?q=zo%C3%AB&page=1 404",
                        "GET  /results?q=zo%C3%AB&page=1 404", "GET www.corvan.example /nothing-here 404",
                        "GET www.corvan.example /results?q=zo%C3%AB&page=1 200"));
}

}  // namespace
}  // namespace qv::web
