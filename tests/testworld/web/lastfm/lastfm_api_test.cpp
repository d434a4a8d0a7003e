// The sandbox's Last.fm API, asked over HTTP the way the desktop program asks it.
#include "testworld/web/lastfm/lastfm_api.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/support/local_http_server.h"

namespace qv::web {
namespace {

// The api_key parameter, leading "&" included, that the requests append;
// RefusesOtherKeysMethodsAndPaths shows a different key is answered 400 with error code 10.
constexpr const char* kKey = "&api_key=1c184b6b56aafec9be5b5236e40486b7";

// Overlapping hits are counted as well, because each search resumes one character past the
// previous hit: "aaa" holds "aa" twice.
int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Takes the text after the first start and up to the next end that follows it, or an empty string
// when either is missing; between("<a>x</a>", "<a>", "</") gives "x". An empty result cannot tell
// a missing tag from empty contents.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  const auto a = text.find(start);
  if (a == std::string::npos) return {};
  const auto b = text.find(end, a + start.size());
  return b == std::string::npos ? std::string()
                                : text.substr(a + start.size(), b - a - start.size());
}

class LastFmApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five artists are spelled "The Lanterns" and one "the lanterns", and the titles hold
    // non-ASCII letters, "&" and angle brackets, so that letter case, escapes and XML escaping can
    // all be checked.
    const char* names[][2] = {
        {"The Lanterns", "Paper Moon Parade"}, {"The Lanterns", "Cold Harbour"},
        {"Zoë & The Foxes", "Crème Brûlée"},   {"The Lanterns", "Neon <Orchard>"},
        {"Marla Quint", "Velvet Static"},      {"The Lanterns", "Glass Hours"},
        {"The Lanterns", "Tin Drum"},          {"Nine Tide", "Undertow"},
        {"the lanterns", "Lantern Song"}};
    for (int i = 0; i < 9; ++i) {
      // Songs get ids "id0" to "id8" and lengths of 180 + i seconds, so id2, "Crème Brûlée", lasts
      // 182 seconds, which is the 182000 that the track information test expects.
      catalog.songs.push_back({"id" + std::to_string(i), names[i][0], names[i][1], 180 + i});
    }
    // The 25 fillers bring the catalog to 34 songs, so the chart must spill onto a second page.
    // None of them match the search words used below.
    for (int i = 0; i < 25; ++i)
      catalog.songs.push_back({"f" + std::to_string(i), "Filler", "Song", 60});
    // Every GET is handed to serve_lastfm, and anything it does not claim is answered 404, as the
    // /3.0/ request relies on.
    server.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (!serve_lastfm(catalog, req, res)) res.status = 404;
    });
    server.start();
  }

  httplib::Result get(const std::string& target) {
    // A fresh client is made for each request, aimed at the local server's port.
    httplib::Client client("127.0.0.1", server.port());
    client.set_url_encode(false);  // the target goes out exactly as written
    // The Host header names the public Last.fm host, as the desktop program's requests would.
    return client.Get(target, {{"Host", "ws.audioscrobbler.com"}});
  }

  Catalog catalog;
  test::LocalHttpServer server;
};

TEST_F(LastFmApiTest, TheChartListsTheCatalogInTwoPages) {
  // Page 1 is asked with the doubled "/2.0//2.0/" path and page 2 with the plain "/2.0/" path, so
  // both forms must be served.
  const auto page1 = get(std::string("/2.0//2.0/?method=chart.gettoptracks&page=1") + kKey);
  ASSERT_TRUE(page1);
  EXPECT_EQ(page1->status, 200);
  EXPECT_EQ(page1->get_header_value("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(count_of(page1->body, "<track>"), kChartPageSize);
  // Each track: its name first, then the artist's name inside <artist>.
  const std::string third =
      page1->body.substr(page1->body.find("<track>", page1->body.find("Cold Harbour")));
  EXPECT_EQ(between(third, "<name>", "</name>"), "Crème Brûlée");
  EXPECT_EQ(between(third, "<artist>\n<name>", "</name>"), "Zoë &amp; The Foxes");
  EXPECT_NE(page1->body.find("<name>Neon &lt;Orchard&gt;</name>"), std::string::npos);

  const auto page2 = get(std::string("/2.0/?method=chart.gettoptracks&page=2") + kKey);
  ASSERT_TRUE(page2);
  // The 34 songs are the nine named ones plus 25 fillers.
  EXPECT_EQ(count_of(page2->body, "<track>"), 34 - kChartPageSize);
  const auto page3 = get(std::string("/2.0//2.0/?method=chart.gettoptracks&page=3") + kKey);
  // A page past the end still has tracks counted, as zero.
  EXPECT_EQ(count_of(page3->body, "<track>"), 0);
  // Even with no tracks, the reply carries an ok status.
  EXPECT_NE(page3->body.find("<lfm status=\"ok\">"), std::string::npos);
}

TEST_F(LastFmApiTest, TheSearchMatchesEveryWordInAnyLetterCaseFourToAPage) {
  const struct {
    std::string query;
    int page;
    std::vector<std::string> titles;
  } cases[] = {
      {"lanterns", 1, {"Paper Moon Parade", "Cold Harbour", "Neon &lt;Orchard&gt;", "Glass Hours"}},
      {"lanterns", 2, {"Tin Drum", "Lantern Song"}},
      {"lanterns", 3, {}},
      {"LANTERN%20harbour", 1, {"Cold Harbour"}},
      {"zo%C3%AB+br%C3%BBl%C3%A9e", 1, {"Crème Brûlée"}},  // "+" is a space as in any form
      {"ZOË", 1, {"Crème Brûlée"}},
      {"nobody", 1, {}},
      // The query's own marks, escaped, are part of the value; bare, they end it.
      {"%26%20FOXES", 1, {"Crème Brûlée"}},
      {"foxes%20%26%20zzz", 1, {}},
      {"foxes%20&%20zzz", 1, {"Crème Brûlée"}},
      {"%3COrchard%3E%2Bneon", 1, {}},
      {"%3COrchard%3E%20neon", 1, {"Neon &lt;Orchard&gt;"}},
  };
  // "lanterns" matches six songs, five with "The Lanterns" and one with "the lanterns", so page 1
  // holds four, page 2 two and page 3 none. Because URL encoding is off, each query's escapes
  // reach the server exactly as written.
  for (const auto& c : cases) {
    const auto reply = get("/2.0/?method=track.search&track=" + c.query +
                           "&page=" + std::to_string(c.page) + kKey);
    ASSERT_TRUE(reply) << c.query;
    std::vector<std::string> titles;
    // Taking between on the substring that starts at each <track> yields that track's first
    // <name>, its title, in reply order.
    for (auto at = reply->body.find("<track>"); at != std::string::npos;
         at = reply->body.find("<track>", at + 1)) {
      titles.push_back(between(reply->body.substr(at), "<name>", "</name>"));
    }
    EXPECT_EQ(titles, c.titles) << c.query << " page " << c.page;
  }
  // Unlike the chart, a search result gives the artist as plain text in <artist>, with no nested
  // <name>.
  const auto search = get(std::string("/2.0/?method=track.search&track=marla&page=1") + kKey);
  EXPECT_NE(search->body.find("<track>\n<name>Velvet Static</name>\n<artist>Marla Quint</artist>"),
            std::string::npos);
}

TEST_F(LastFmApiTest, CoversComeAsPngJpegBrokenOrNotAtAll) {
  const auto chart = get(std::string("/2.0//2.0/?method=chart.gettoptracks&page=1") + kKey);
  ASSERT_TRUE(chart);
  // Only the nine named songs are checked. cover_kind(i) decides whether song i's small cover is a
  // PNG, a JPEG, a broken PNG or missing.
  for (size_t i = 0; i < 9; ++i) {
    const std::string url = small_cover_url(catalog, i);
    const CoverKind kind = cover_kind(i);
    if (kind == CoverKind::none) {
      EXPECT_TRUE(url.empty());
      continue;
    }
    // The chart must list the same address as the track's small image.
    EXPECT_NE(chart->body.find("<image size=\"small\">" + url + "</image>"), std::string::npos)
        << i;
    // The cover address is absolute, so only its path from "/serve/" on is asked of the local
    // server.
    const auto cover = get(url.substr(url.find("/serve/")));
    ASSERT_TRUE(cover) << url;
    EXPECT_EQ(cover->status, 200) << url;
    switch (kind) {
      case CoverKind::png:
        EXPECT_EQ(cover->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << url;
        EXPECT_GT(cover->body.size(), 200u);
        break;
      case CoverKind::jpeg:
        EXPECT_EQ(cover->body.substr(0, 3), "\xFF\xD8\xFF") << url;
        break;
      case CoverKind::broken:
        EXPECT_EQ(cover->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << url;
        // A broken cover starts with the PNG signature but has fewer than 32 bytes after it.
        EXPECT_LT(cover->body.size(), 40u);
        break;
      case CoverKind::none:
        break;
    }
  }
  // The song without a small picture still has a medium one.
  EXPECT_NE(
      chart->body.find("<image size=\"medium\">http://ws.audioscrobbler.com/serve/64s/id5.png"),
      std::string::npos);
  EXPECT_EQ(get("/serve/34s/id1.png")->status, 404);  // id1 is a JPEG
  // Together with the lines around it, this shows that the served path's size, id and extension
  // must all match an existing cover, or the answer is 404.
  EXPECT_EQ(get("/serve/34s/nobody.png")->status, 404);
  EXPECT_EQ(get("/serve/huge/id0.png")->status, 404);
}

TEST_F(LastFmApiTest, TrackInformationGivesTheDurationInMilliseconds) {
  // Artist and title are matched with their escapes decoded and letter case ignored, so "zoë & the
  // foxes" and "CRÈME BRÛLÉE" find id2. Its 182 seconds come back as 182000.
  const auto info = get(std::string("/2.0/?method=track.getInfo") + kKey +
                        "&artist=zo%C3%AB%20%26%20the%20foxes&track=CR%C3%88ME%20BR%C3%9BL%C3%89E");
  ASSERT_TRUE(info);
  EXPECT_EQ(between(info->body, "<duration>", "</"), "182000");
  const auto unknown = get(std::string("/2.0/?method=track.getInfo") + kKey + "&artist=x&track=y");
  // A song not in the catalog gets a failed status and no duration element.
  EXPECT_NE(unknown->body.find("<lfm status=\"failed\">"), std::string::npos);
  EXPECT_EQ(unknown->body.find("<duration>"), std::string::npos);
}

TEST_F(LastFmApiTest, RefusesOtherKeysMethodsAndPaths) {
  const auto no_key = get("/2.0/?method=chart.gettoptracks&page=1&api_key=0000");
  EXPECT_EQ(no_key->status, 400);
  EXPECT_NE(no_key->body.find("<error code=\"10\">"), std::string::npos);
  const auto method = get(std::string("/2.0/?method=user.getinfo") + kKey);
  // An unknown method carries error code 3. Its status is not checked.
  EXPECT_NE(method->body.find("<error code=\"3\">"), std::string::npos);
  // serve_lastfm does not claim a /3.0/ path, so the route's 404 applies.
  EXPECT_EQ(get(std::string("/3.0/?method=chart.gettoptracks") + kKey)->status, 404);
}

}  // namespace
}  // namespace qv::web
