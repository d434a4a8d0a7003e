// The five other site searches: each one's request, item reading and paging, from a small page
// of its site's markup.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/plugins/search/search_host.h"
#include "tests/plugins/search/site_fixture.h"

namespace qv::plugin::testing {
namespace {

// One request the site should have seen, compared field by field with the AskedRequest at the same
// index.
struct Expected {
  std::string method;
  std::string target;
  std::string body;  // POST only
};

// One parameterized case: the plug-in to load, the text and extra parameters for SearchHost, the
// site's pages in answer order, the records the host must take, and the requests the site must
// have seen.
struct SearchCase {
  const char* plugin;
  std::u16string text;
  std::u16string extra;
  std::vector<std::string> pages;
  std::vector<std::u16string> records;
  std::vector<Expected> asked;
};

// Prints a case by its plug-in name only. osprel and kestane each have two cases, so the instance
// index tells those apart.
void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << c.plugin;
}

// The last page of every case has no hits, which ends the search, so each case expects exactly one
// request per page. An item without a link yields error_record at its place. kestane's E_79 comes
// after the ERROR_CONT div and yields no record. osprel's "Rated 4.3" is expected as 86 (4.3 ×
// 20), with -1 views when the stats are missing. The second osprel case replaces <search> and
// <page> in its extra template, and the second kestane case inserts its extra before "&s=search".
const std::vector<SearchCase> kCases = {
    {"wrenlo",
     u"a&b c",
     u"neueste,3",
     {"<div class=\"liz_cf-video-list-item-image\">\n"
      "<a href=\"/video/w1/first\">\n"
      "<img src=\"http://img.wrenlo.example/w1.jpg\">\n"
      "</a>\n"
      "\n"
      "<span class=\"cf-headline cf-bold\"> - Daft &amp; Punk</span>\n"
      "<span>L&auml;nge: <b>3:45</b> Aufrufe: <span class=\"cf-headline cf-bold\">1.234</span>"
      "</span>\n"
      "<div class=\"cf-voting-fishes\">\n"
      "<i class=\"cf-voting-fish cf-voting-fish-full\"></i>\n"
      "<i class=\"cf-voting-fish cf-voting-fish-full\"></i>\n"
      "<i class=\"cf-voting-fish cf-voting-fish-half\"></i>\n"
      "<i class=\"cf-voting-fish cf-voting-fish-empty\"></i>\n"
      "</div>\n"
      "<div class=\"liz_cf-video-list-item-image\">\n"
      "<img src=\"http://img.wrenlo.example/w2.jpg\">\n"
      "<span class=\"cf-headline cf-bold\">No link</span>\n"
      "<img src=\"/v2/search/serp_2.jpg\">\n"
      "<div class=\"liz_cf-video-list-item-image\">\n"
      "<a href=\"http://www.wrenlo.example/video/w3\">\n",
      "<html>nichts</html>"},
     {hit_record({u"http://www.wrenlo.example/video/w1/first", u"http://img.wrenlo.example/w1.jpg",
                  u"Daft & Punk", u"1234", u"50", u"03:45"}),
      error_record()},
     {{"GET", "/suche/a%26b+c/uservideos/neueste/1/?search=a%26b+c", ""},
      {"GET", "/suche/a%26b+c/uservideos/neueste/2/?search=a%26b+c", ""}}},
    {"osprel",
     u"  Daft   PUNK ",
     u"",
     {"<ul>\n"
      "  <li id=\"i501\" class=\"item\">\n"
      "  <a href=\"/video/501/first-song\" title=\"Rock &amp; Roll &#039;Live&#039; &#228;\">\n"
      "  <img data-src=\"http://img.osprel.example/501.jpg\" alt=\"\">\n"
      "  <span>4:05</span>\n"
      "  <div class=\"meta\">x</div>\n"
      "  <div class=\"ItemStats\">\n"
      "  <span>Views | \t\t\t\t<em >12,345</em> <em >Rated 4.3</em></span>\n"
      "  </li>\n"
      "  <li id=\"i502\" class=\"item\">\n"
      "  <a href=\"http://www.osprel.example/video/502\" title=\"Second\">\n"
      "  <img data-src=\"http://img.osprel.example/502.jpg\">\n"
      "  <span>10:00</span>\n"
      "  </li>\n"
      "  <li id=\"i503\" class=\"item\">\n"
      "  <a title=\"No link\">\n"
      "</ul>\n",
      "<ul></ul>"},
     {hit_record({u"http://www.osprel.example/video/501/first-song",
                  u"http://img.osprel.example/501.jpg", u"Rock & Roll 'Live' \u00e4", u"12345",
                  u"86", u"4:05"}),
      hit_record({u"http://www.osprel.example/video/502", u"http://img.osprel.example/502.jpg",
                  u"Second", u"-1", u"0", u"10:00"}),
      error_record()},
     {{"GET", "/tags/%64%61%66%74%20%70%75%6E%6B/page-1/?filters=1=0", ""},
      {"GET", "/tags/%64%61%66%74%20%70%75%6E%6B/page-2/?filters=1=0", ""}}},
    {"osprel",
     u"Ab",
     u"search/<search>?p=<page>",
     {"<ul></ul>"},
     {},
     {{"GET", "/search/%61%62?p=1", ""}}},
    {"kestane",
     u"a&b c",
     u"standart",
     {"<ul>\r\n"
      "<li id=\"E_77\">\r\n"
      "<div class=\"thumb\">\r\n"
      "<a href=\"/watch/77\" title=\"AC&amp;DC &quot;Live&quot;\">\r\n"
      "<img src=\"http://img.kestane.example/77.jpg\">\r\n"
      "</a></div>\r\n"
      "<ul class=\"info\">\r\n"
      "<li><strong>5:01</strong></li>\r\n"
      "<li><strong>2,500</strong> Views</li>\r\n"
      "</ul>\r\n"
      "</li>\r\n"
      "<li id=\"E_78\">\r\n"
      "<span title=\"No link\"></span>\r\n"
      "</li>\r\n"
      "<div id=\"ERROR_CONT\">\r\n"
      "<li id=\"E_79\" title=\"after the end\">\r\n",
      "<html></html>"},
     {hit_record({u"http://www.kestane.example/watch/77", u"http://img.kestane.example/77.jpg",
                  u"AC&DC \"Live\"", u"2500", u"0", u"5:01"}),
      error_record()},
     {{"GET",
       "/search?query=a%26b+c&page=1&asc=&tabName=video&numPerPage=50&contentTypeId=1&s=search",
       ""},
      {"GET",
       "/search?query=a%26b+c&page=2&asc=&tabName=video&numPerPage=50&contentTypeId=1&s=search",
       ""}}},
    {"kestane",
     u"x",
     u"&sort=new",
     {"<html></html>"},
     {},
     {{"GET",
       "/search?query=x&page=1&asc=&tabName=video&numPerPage=50&contentTypeId=1&sort=new"
       "&s=search",
       ""}}},
    {"lunbi",
     u"a&b c",
     u"",
     {"<ul><li class=\"browse-content-item-videos first\"><a href=\"/v/11\" "
      "title=\" Song &mdash; Artist &amp; Co \"><img src=\"http://img.lunbi.example/11.jpg\">"
      "</a></li>\n"
      "<li class=\"browse-content-item-videos\"><span title=\"lost\">x</span>"
      "<img src=\"http://img.lunbi.example/12.jpg\"></li></ul>",
      "<ul></ul>"},
     {hit_record({u"http://www.lunbi.example/v/11", u"http://img.lunbi.example/11.jpg",
                  u"Song - Artist & Co", u"-1", u"0", u""}),
      error_record()},
     {{"POST", "/search/loadMoreVideos/", "mySearch=a%26b+c&offset=0&limit=39"},
      {"POST", "/search/loadMoreVideos/", "mySearch=a%26b+c&offset=40&limit=39"}}},
    {"pelvar",
     u"a&b c",
     u"",
     {"<html>start</html>",
      "{\"videos\":[{\"pictureId\":1,\"title\":\"AC\\/DC &amp; Friends\","
      "\"linkUrl\":\"\\/video\\/1\",\"thumbUrl\":\"http:\\/\\/img.pelvar.example\\/1.jpg\","
      "\"info\":\"L&auml;nge: 4:20<br>\"},"
      "{\"pictureId\":2,\"title\":\"No link\",\"thumbUrl\":\"x.jpg\"}]}",
      "{\"videos\":[]}"},
     {hit_record({u"http://www.pelvar.example/video/1", u"http://img.pelvar.example/1.jpg",
                  u"AC/DC & Friends", u"-1", u"0", u"4:20"}),
      error_record()},
     {{"GET", "/videos/a%26b+c/", ""},
      {"GET", "/videos/a%26b+c?sort=1&page=1", ""},
      {"GET", "/videos/a%26b+c?sort=1&page=2", ""}}},
};

// Each test gets its own session; the plug-in only receives the raw handle, so the fixture member
// must outlive every SearchPlugin made in the test body.
class FamilySearchTest : public ::testing::TestWithParam<SearchCase> {
 protected:
  inet::Handle session = search_session();
};

// One run per kCases entry: the search runs against that case's pages, and the test checks the
// handed-over records and every request the site logged.
TEST_P(FamilySearchTest, HandsOverTheHitsOfItsPagesAndEndsAfterAPageWithoutHits) {
  const SearchCase& c = GetParam();
  SearchPlugin plugin(c.plugin, session.get());
  SearchSite site(c.pages);
  SearchHost host(c.text, c.extra);
  host.start(plugin.get_page_search);
  // run_to_end takes each record as it waits in the slot until GetPageSearch returns; it fails
  // after its 30 s default.
  ASSERT_TRUE(host.run_to_end());

  // done is 1 for a search that ran to its end; the tarvik kill test expects 0 instead.
  EXPECT_EQ(host.done, 1);
  EXPECT_EQ(host.records, c.records);
  const auto asked = site.asked();
  // Sizes are asserted first so the loop below never indexes past c.asked.
  ASSERT_EQ(asked.size(), c.asked.size());
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(asked[i].method, c.asked[i].method) << i;
    // Each request must carry the site's own name as Host, even though the route sends every name
    // to the one local server.
    EXPECT_EQ(asked[i].host, std::string("www.") + c.plugin + ".example") << i;
    EXPECT_EQ(asked[i].target, c.asked[i].target) << i;
    // Only POST cases (lunbi) state a body. It must arrive form-encoded, with offset stepping 0,
    // 40 and limit 39 in the lunbi case.
    if (c.asked[i].method == "POST") {
      EXPECT_EQ(asked[i].body, c.asked[i].body) << i;
      EXPECT_EQ(asked[i].content_type, "application/x-www-form-urlencoded") << i;
    }
  }
}

// One test instance per kCases entry, numbered under the Sites prefix.
INSTANTIATE_TEST_SUITE_P(Sites, FamilySearchTest, ::testing::ValuesIn(kCases));

// The first failed download ends the searches of wrenlo, osprel and kestane; lunbi and pelvar
// ask again (their eleventh failure ends them, as tarvik's does).
TEST_F(FamilySearchTest, TheFirstFailedDownloadEndsTheSearchesWithoutRetries) {
  // A single empty page: the first answer is an empty body, and these three plug-ins end at once,
  // with done 1, no records and one request.
  for (const char* name : {"wrenlo", "osprel", "kestane"}) {
    SearchPlugin plugin(name, session.get());
    SearchSite site({""});
    SearchHost host(u"x");
    host.start(plugin.get_page_search);
    ASSERT_TRUE(host.run_to_end()) << name;
    EXPECT_EQ(host.done, 1) << name;
    EXPECT_TRUE(host.records.empty()) << name;
    EXPECT_EQ(site.asked().size(), 1u) << name;
  }
}

// lunbi treats the empty first answer as a failed download and asks again; the second answer,
// "<ul></ul>", has no hits and ends the search.
TEST_F(FamilySearchTest, LunbiAsksAgainAfterAFailedDownload) {
  SearchPlugin plugin("lunbi", session.get());
  SearchSite site({"", "<ul></ul>"});
  SearchHost host(u"x");
  host.start(plugin.get_page_search);
  ASSERT_TRUE(host.run_to_end());
  EXPECT_EQ(host.done, 1);
  const auto asked = site.asked();
  ASSERT_EQ(asked.size(), 2u);
  // Equal bodies show the retry repeats the same offset instead of moving on to the next page.
  EXPECT_EQ(asked[1].body, asked[0].body);
}

}  // namespace
}  // namespace qv::plugin::testing
