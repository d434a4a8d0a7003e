// kestane's page resolution: its URL test and GetMovieFLV (the video id, the URL service of
// the origin host, the page's title and media fallbacks, and the check that the media file is
// a Flash video), against a small local site.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/plugins/resolution/support/page_site.h"
#include "tests/plugins/resolution/support/resolving_plugin.h"

namespace qv::plugin::testing {
namespace {

constexpr char kHost[] = "www.kestane.example";
constexpr char kOrigin[] = "origin.kestane.example";
constexpr char kMediaHost[] = "media.kestane.example";
constexpr char kService[] = "/flash/getURL.jsp";
// An error marker. The service may send it in place of an address, and on a page it marks a
// missing video, which also leaves the title empty.
constexpr char kError[] = "<div id=\"ERROR_CONT\">Das Video gibt es nicht.</div>";

// Nine bytes that start with FLV, the header the media check accepts. The explicit length keeps
// the embedded zero bytes in the string.
const std::string kFlv("FLV\x01\x05\0\0\0\x09", 9);
// The start of an MP4 file, used to show that formats other than Flash video are rejected.
const std::string kMp4 = std::string("\0\0\0\x18", 4) + "ftypmp42";

// The service wraps the media address in CRLF pairs, and the plug-in must trim them away.
std::string service_answer(const std::string& id) {
  return std::string("\r\nhttp://") + kMediaHost + "/media/" + id + ".flv\r\n";
}

std::u16string media(const std::u16string& id) {
  return u"http://media.kestane.example/media/" + id + u".flv";
}

std::string video_page(const std::string& head_title, const std::string& body) {
  return "<html><head><title>" + head_title + "</title></head>\n<body>\n" + body +
         "\n</body></html>";
}

std::string heading(const std::string& title) {
  return "<h2 id=\"itemtitle\" class=\"title\">" + title + "</h2>";
}

// The player variable wraps the address as url* : *...* and writes & as $. For example, ?a=1$b=2
// must come out as ?a=1&b=2.
std::string player_script(const std::string& id) {
  return "<script>\nvar so = new SWFObject();\nso.addVariable(\"flv\", \"url* : *http://" +
         std::string(kMediaHost) + "/media/" + id + ".flv?a=1$b=2*\");\n</script>";
}

// The queries the URL service was asked with.
std::vector<std::string> service_queries(const PageSite& site) {
  // Keeps only requests to the service path on the origin host, in the order they were asked, and
  // strips the path so that only the query string remains.
  std::vector<std::string> queries;
  for (const AskedPage& page : site.asked()) {
    if (page.host == kOrigin && page.target.starts_with(kService)) {
      queries.push_back(page.target.substr(std::string(kService).size()));
    }
  }
  return queries;
}

class KestaneResolutionTest : public ::testing::Test {
 protected:
  // Serves bytes as the media file of id, defaulting to a valid Flash video header, because the
  // plug-in downloads the media to check it.
  void put_media(const std::string& id, const std::string& bytes = kFlv) {
    site.put(kMediaHost, "/media/" + id + ".flv", bytes, "video/x-flv");
  }

  PageSite site;
  // Declared after site, so the session and the plug-in are built once the local site exists and
  // are destroyed before it.
  inet::Handle session = resolution_session();
  ResolvingPlugin kestane{"kestane", session.get()};
};

TEST_F(KestaneResolutionTest, AcceptsExactlyItsVideoAddresses) {
  // Both site host names and the bare domain are accepted in any letter case, with or without a
  // scheme. The path must begin with /video/, and a title segment may come before the id.
  // is_url_video_extern gives 0 paired with the same answer.
  const struct {
    const char16_t* url;
    intptr_t accepted;
  } cases[] = {
      {u"http://www.kestane.example/video/k1", 1},
      {u"HTTP://WWW.SKARN.EXAMPLE/VIDEO/K1", 1},
      {u"http://kestane.example/video/k1", 1},
      {u"www.skarn.example/video/title/k1?x=1", 1},
      {u"http://www.kestane.example/search?query=x&page=1", 0},
      {u"http://www.kestane.example/videos/k1", 0},
      {u"http://www.notkestane.example/video/k1", 0},
      {u"http://www.skarnx.example/video/k1", 0},
      {u"http://www.wrenlo.example/video/k1", 0},
      {u"", 0},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE takes narrow text, so the ASCII URL is narrowed one character at a time.
    SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
    EXPECT_EQ(kestane.is_url_video(c.url), c.accepted);
    EXPECT_EQ(kestane.is_url_video_extern(c.url), std::make_pair(intptr_t{0}, c.accepted));
  }
}

TEST_F(KestaneResolutionTest, TheServiceIsAskedForTheVideoIdWithAFreshCacheBuster) {
  const struct {
    const char16_t* url;
    std::string id;
  } cases[] = {
      {u"http://www.kestane.example/video/k1", "k1"},
      {u"http://www.kestane.example/video/k2/", "k2"},
      {u"http://www.kestane.example/video/k3?from=search", "k3"},
      {u"http://www.skarn.example/video/some-title/k4?from=search", "k4"},
      {u"  www.kestane.example/video/k5  ", "k5"},
      {u"http://www.kestane.example/VIDEO/K6", "K6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The handler answers only when productId equals this case's id and sends the error marker
    // otherwise, so a wrongly extracted id shows up as a missing media address.
    site.put(kOrigin, kService,
             [id = c.id](const httplib::Request& request, httplib::Response& response) {
               response.set_content(
                   request.get_param_value("productId") == id ? service_answer(id) : kError,
                   "text/plain");
             });
    put_media(c.id);
    // The ids are ASCII, so widening each byte gives their UTF-16 form.
    const std::u16string id(c.id.begin(), c.id.end());
    EXPECT_EQ(kestane.movie_flv(c.url, u"Known"), media(id) + u"\nKnown");
    // Requests are kept in order, so back() is the service request made by this case.
    const std::string query = service_queries(site).back();
    const std::string prefix = "?productId=" + c.id + "&cacheBuster=";
    ASSERT_TRUE(query.starts_with(prefix)) << query;
    const std::string number = query.substr(prefix.size());
    ASSERT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    // The query must be productId, then a cacheBuster of decimal digits only, with a value no
    // greater than 1000.
    EXPECT_LE(std::stoi(number), 1000);
  }
  // With the media and a title known, the page is not fetched.
  for (const AskedPage& page : site.asked()) EXPECT_NE(page.host, kHost);
}

TEST_F(KestaneResolutionTest, TheTitleComesFromThePageOnlyWhenNoneIsKnown) {
  site.put(kOrigin, kService, [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(service_answer(request.get_param_value("productId")), "text/plain");
  });
  // A known title that is empty or only spaces counts as none. The title is then taken from the
  // item heading, or else from the document title without the site suffix. It is trimmed, its
  // inner whitespace collapsed and its entities decoded, and an error page gives no title at all.
  const struct {
    const char* what;
    std::string id;
    std::string page;
    std::u16string known_title;
    std::u16string title;
  } cases[] = {
      {"the item heading", "t1",
       video_page("Head - SKARN Powered By KESTANE", heading(" \tTab\tTitle &amp; more  ")), u"",
       u"Tab Title & more"},
      {"the document title without the suffix", "t2",
       video_page("  M&ouml;we\t- SKARN Powered By KESTANE", "<h2>Other</h2>"), u"  ",
       u"M\u00f6we"},
      {"an error page has none", "t3",
       video_page("Fehler - SKARN Powered By KESTANE", heading("Gone") + kError), u"", u""},
      {"a known title stays", "t4", video_page("Head", heading("Heading")), u"Known", u"Known"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    site.put(kHost, "/video/" + c.id, c.page);
    put_media(c.id);
    const std::u16string id(c.id.begin(), c.id.end());
    EXPECT_EQ(kestane.movie_flv(u"http://www.kestane.example/video/" + id, c.known_title),
              media(id) + u"\n" + c.title);
    // The page is fetched once when a title is needed and never when Known is supplied.
    EXPECT_EQ(site.count(kHost, "/video/" + c.id), c.known_title == u"Known" ? 0 : 1);
  }
}

TEST_F(KestaneResolutionTest, AServiceErrorFallsBackToThePlayerScriptOfThePage) {
  // The service answers with the error marker, so the media address has to come from the player
  // script on the page.
  site.put(kOrigin, kService, std::string("<html><body>") + kError + "</body></html>");
  site.put(kHost, "/video/p1", video_page("Page", heading("Heading") + player_script("p1")));
  put_media("p1");
  EXPECT_EQ(kestane.movie_flv(u"http://www.kestane.example/video/p1", u"Known"),
            u"http://media.kestane.example/media/p1.flv?a=1&b=2\nKnown");
  const std::vector<AskedPage> asked = site.asked();
  ASSERT_FALSE(asked.empty());
  // The last request is the media check, made with the address after its $ became &.
  EXPECT_EQ(asked.back().host, kMediaHost);
  EXPECT_EQ(asked.back().target, "/media/p1.flv?a=1&b=2");
  // A page without the script leaves the media empty.
  site.put(kHost, "/video/p2", video_page("Page", heading("Heading")));
  // Page p2 has no script, so the media stays empty. No title is known, so the heading is taken.
  EXPECT_EQ(kestane.movie_flv(u"http://www.kestane.example/video/p2", u""), u"\nHeading");
}

TEST_F(KestaneResolutionTest, OnlyAFlashVideoHeaderKeepsTheMedia) {
  site.put(kOrigin, kService, [](const httplib::Request& request, httplib::Response& response) {
    response.set_content(service_answer(request.get_param_value("productId")), "text/plain");
  });
  // The check compares the first three bytes with FLV regardless of case, so flv! passes. A
  // shorter file, another format or an HTML page drops the address but keeps the title.
  const struct {
    const char* what;
    std::string id;
    std::string bytes;
    bool kept;
  } cases[] = {
      {"FLV", "f1", kFlv, true},
      {"flv in lower case", "f2", "flv!and more", true},
      {"an MP4", "f3", kMp4, false},
      {"a file shorter than the header", "f4", "FL", false},
      {"an error page", "f5", "<html>404</html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put_media(c.id, c.bytes);
    const std::u16string id(c.id.begin(), c.id.end());
    EXPECT_EQ(kestane.movie_flv(u"http://www.kestane.example/video/" + id, u"Known"),
              (c.kept ? media(id) : u"") + u"\nKnown");
    // The page is never fetched here, because the service supplies the media and the title is
    // already known.
    EXPECT_EQ(site.count(kHost, "/video/" + c.id), 0);
  }
  // A media file that cannot be opened is not judged.
  const std::string nowhere = std::string(kMediaHost) +
                              "::127.0.0.1:" + std::to_string(closed_port()) + "," +
                              getenv("QUAVERLY_CONNECT_TO");
  // Prepends a route that sends only the media host to a closed port, keeping the existing routes
  // after the comma for the other hosts. The media download then fails, and the address is kept
  // without being checked.
  ScopedEnv route("QUAVERLY_CONNECT_TO", nowhere.c_str());
  EXPECT_EQ(kestane.movie_flv(u"http://www.kestane.example/video/f6", u"Known"),
            media(u"f6") + u"\nKnown");
}

TEST_F(KestaneResolutionTest, NothingArrivedKeepsTheKnownTitle) {
  // The service and the page answer nothing.
  site.put(kOrigin, kService, "");
  site.put(kHost, "/video/n1", "");
  // An empty service answer falls back to the page, fetched once. Its empty body yields neither
  // media nor title, so only the known title remains.
  EXPECT_EQ(kestane.movie_flv(u"http://www.kestane.example/video/n1", u"Known"), u"\nKnown");
  EXPECT_EQ(site.count(kHost, "/video/n1"), 1);
  // Nobody listens.
  const std::string nowhere = "::127.0.0.1:" + std::to_string(closed_port());
  // With every connection refused, the known title is still returned after an empty address.
  ScopedEnv route("QUAVERLY_CONNECT_TO", nowhere.c_str());
  EXPECT_EQ(kestane.movie_flv(u"http://www.kestane.example/video/n2", u"Known"), u"\nKnown");
}

}  // namespace
}  // namespace qv::plugin::testing
