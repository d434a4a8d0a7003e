// osprel: its URL test, the media address from the percent-encoded player configuration (and
// its extra decoding for downloads), the video information and the hand-over of embedded corvan
// videos to the corvan plug-in.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/text/encoding.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/resolution/support/page_site.h"
#include "tests/plugins/resolution/support/resolving_plugin.h"

namespace qv::plugin::testing {
namespace {

using GetDownloadURLFn = intptr_t (*)(const char16_t*, const char16_t*, const char16_t*, void*);

// Host under which PageSite serves osprel's pages; kPageUrl is the watch page at "/watch/abc/" on
// it, so a request for kPageUrl gets whatever a test put at that target.
const std::string kHost = "www.osprel.example";
const std::u16string kPageUrl = u"http://www.osprel.example/watch/abc/";

// Every byte but letters and digits as "%" and two upper-case hexadecimal digits, as the site
// writes its player configuration into the page.
std::string percent_encoded(const std::string& text) {
  // Each byte becomes '%' plus its high nibble (c >> 4) and low nibble (c & 0xF) as indexes into
  // kHex, both 0 to 15; for example '/' (0x2F) gives "%2F" and '%' (0x25) gives "%25", so a
  // token's own escapes come out doubly escaped.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Iterating as unsigned char keeps bytes above 0x7F from turning negative, so the shifts stay
  // within kHex's 16 digits.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string player_config(const std::string& token) {
  return R"({"mediaURL":"http:\/\/cdn.osprel.example\/media\/abc.mp4",)"
         R"("params":[{"name":"__gda__","value":")" +
         token + R"("}]})";
}

// The flashvars sit in a param's value and a second set is on the embed; the tests expect the
// title without its " - Video" suffix and trailing space, and the embed's rank=4.5 as the rating,
// while more lands just before </body>.
std::string watch_page(const std::string& title, const std::string& flashvars,
                       const std::string& more = "") {
  return "<html><head>\n<title>" + title + " - Video</title>\n</head><body>\n" +
         "<object><param name=\"flashvars\" value=\"" + flashvars + "\"></object>\n" +
         "<embed src=\"/vp/osprelplayer.swf\" flashvars='itemID=abc&amp;autoplay=0&rank=4.5&'>\n" +
         more + "</body></html>\n";
}

// A page that embeds the corvan site's video CID instead of one of its own.
std::string embedding_page() {
  // The iframe's protocol-relative address names the corvan video CID; the hand-over tests expect
  // corvan's page to be asked as "/watch?v=CID".
  return "<html><head><title>Borrowed - Video</title></head><body>\n"
         "<iframe width=\"640\" src=\"//www.corvan.example/embed/CID\" frameborder=\"0\">"
         "</iframe>\n"
         "<embed src=\"/vp/corvanplayer.swf\" flashvars='itemID=CID&autoplay=0'>\n"
         "</body></html>\n";
}

// streamMap holds comma-separated entries of format|number|quality|address, the hd720 one with
// "locked" as its address; title_meta is "" when the page should carry no title.
std::string corvan_watch_page(const std::string& title_meta) {
  return "<html><head>" + title_meta +
         "<meta name=\"description\" content=\"From corvan\">\n"
         "<meta name=\"keywords\" content=\"t1, t2\">\n"
         "<meta itemprop=\"uploadDate\" content=\"2009-03-12\">\n"
         "<meta itemprop=\"ratingValue\" content=\"88\">\n"
         "<link itemprop=\"thumbnailUrl\" href=\"http://img.corvan.example/CID.jpg\">\n"
         "<link itemprop=\"author\" content=\"Maker\">\n"
         "</head><body><script>var streamMap = \"FLV|5|240p|http://media.corvan.example/CID.flv,"
         "MP4|18|medium|http://media.corvan.example/CID-18.mp4,MP4|22|hd720|locked\";"
         "</script></body></html>\n";
}

// The corvan plug-in as the agent leaves it for osprel: loaded from the folder's plugins/ and
// given the session, so that osprel's initSide in that folder finds this very library.
void start_corvan_beside(const PluginFolder& folder, qinet* session) {
  // Loads corvan from the folder's library path; initSide gets the session pointer as an intptr_t
  // and is expected to return 0.
  dylib::Library* corvan = dylib::open(folder.library_path("corvan"));
  ASSERT_NE(corvan, nullptr) << dylib::last_error();
  auto init = export_of<InitSideFn>(corvan, "initSide");
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init(reinterpret_cast<intptr_t>(session)), 0);
}

TEST(OsprelResolutionTest, AcceptsWatchPagesOfItsSiteOnly) {
  inet::Handle session = resolution_session();
  ResolvingPlugin osprel("osprel", session.get());
  const struct {
    const char16_t* url;
    intptr_t video;
  } cases[] = {
      {u"http://www.osprel.example/watch/abc/", 1},
      {u"HTTP://WWW.OSPREL.EXAMPLE/WATCH/ABC/", 1},
      {u"http://osprel.example/watch/1", 1},
      {u"www.osprel.example/watch/1/", 1},
      {u"http://www.osprel.example/videos/abc/", 0},
      {u"http://www.osprel.example/watch", 0},
      {u"http://www.notosprel.example/watch/abc/", 0},
      {u"http://www.osprelx.example/watch/abc/", 0},
      {u"http://www.example.com/osprel/watch/abc/", 0},
      {u"http://www.corvan.example/watch?v=abc", 0},
      {u"", 0},
  };
  // Each case goes through both exports: IsURLVideoExtern returns 0 and writes the verdict
  // IsURLVideo returns.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(osprel.is_url_video(cases[i].url), cases[i].video) << "case " << i;
    EXPECT_EQ(osprel.is_url_video_extern(cases[i].url), std::make_pair(intptr_t{0}, cases[i].video))
        << "case " << i;
  }
}

// The page's title is used only when the known title is empty or blank ("   "), and then loses its
// entity, its " - Video" suffix and trailing space; a known title is kept as given.
TEST(OsprelResolutionTest, MediaAddressFromThePlayerConfigAndTitleOnlyWhenNoneIsKnown) {
  inet::Handle session = resolution_session();
  ResolvingPlugin osprel("osprel", session.get());
  PageSite site;
  // The flashvars are decoded once, so "%25" comes back as "%" and the token "tok%2Bx" reaches the
  // address with its own escape kept.
  site.put(kHost, "/watch/abc/",
           watch_page("Paper Moon &amp; Co ", percent_encoded(player_config("tok%2Bx"))));
  const std::u16string media = u"http://cdn.osprel.example/media/abc.mp4?__gda__=tok%2Bx";
  const struct {
    const char16_t* url;
    const char16_t* known_title;
    std::u16string expected;
  } cases[] = {
      {u"http://www.osprel.example/watch/abc/", u"", media + u"\nPaper Moon & Co"},
      {u"www.osprel.example/watch/abc/", u"   ", media + u"\nPaper Moon & Co"},
      {u"http://www.osprel.example/watch/abc/", u"Known Title", media + u"\nKnown Title"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(osprel.movie_flv(c.url, c.known_title), c.expected) << text::to_ansi(c.url);
  }
  // Three calls, three requests: each movie_flv fetches the page again, the scheme-less address
  // included.
  EXPECT_EQ(site.count(kHost, "/watch/abc/"), 3);
}

// The options pick the decoding: "download" alone or after "extended:" gives the download form,
// while "extended:download&begin=30" gets the movie form, as the cases below show.
TEST(OsprelResolutionTest, DownloadAndMovieDifferOnlyInTheMediaAddressDecoding) {
  inet::Handle session = resolution_session();
  ResolvingPlugin osprel("osprel", session.get());
  PageSite site;
  // The token as the configuration holds it: an entity, escapes, and doubly escaped brackets.
  site.put(kHost, "/watch/abc/",
           watch_page("Song", percent_encoded(player_config("exp%3D9%2Bq%255Bhq%255D%20x&amp;k"))));
  const std::u16string base = u"http://cdn.osprel.example/media/abc.mp4?__gda__=";
  const std::u16string as_movie = base + u"exp%3D9%2Bq%255Bhq%255D%20x&amp;k\nSong";
  // Traced: "%3D" becomes '=', "%2B" '+', "%255B" and "%255D" once to "%5B" and "%5D", "&amp;"
  // becomes '&', while "%20" stays; the movie form keeps the token as the configuration holds it.
  const std::u16string as_download = base + u"exp=9+q%5Bhq%5D%20x&k\nSong";

  const struct {
    const char16_t* options;
    std::u16string expected;
  } cases[] = {
      {u"", as_movie},
      {u"extended", as_movie},
      {u"download", as_download},
      {u"extended:download", as_download},
      {u"extended:download&begin=30", as_movie},
  };
  // The options go in as the block's prefill, the text GetMovieFLV finds in the block on entry.
  for (const auto& c : cases) {
    EXPECT_EQ(osprel.movie_flv(kPageUrl, u"", c.options), c.expected) << text::to_ansi(c.options);
  }

  auto get_download_url = osprel.function<GetDownloadURLFn>("GetDownloadURL");
  ASSERT_NE(get_download_url, nullptr);
  // GetDownloadURL sets the option itself, over whatever the block held.
  std::u16string block(kExchangeBlockBytes / 2, u'\0');
  const std::u16string begin = u"begin=30";
  std::copy(begin.begin(), begin.end(), block.begin());
  // Returns 0 and leaves the download address and title in the block; building a string from
  // c_str() reads up to the first zero unit.
  EXPECT_EQ(get_download_url(kPageUrl.c_str(), u"", u"", block.data()), 0);
  EXPECT_EQ(std::u16string(block.c_str()), as_download);
}

// A malformed escape ends the decoding; the text decoded before it is still searched for the
// address and token.
TEST(OsprelResolutionTest, ConfigDecodingStopsAtTheFirstMalformedEscape) {
  inet::Handle session = resolution_session();
  ResolvingPlugin osprel("osprel", session.get());
  PageSite site;
  const std::string config = player_config("tok");
  // find("tok") + 2 points at the token's 'k', so "%G1" goes between "to" and "k"; 'G' is not a
  // hexadecimal digit.
  const size_t in_token = config.find("tok") + 2;
  const struct {
    std::string flashvars;
    std::u16string expected;
  } cases[] = {
      // Decoded up to the escape: the address is complete, the token's closing quote is not.
      {percent_encoded(config.substr(0, in_token)) + "%G1" +
           percent_encoded(config.substr(in_token)),
       u"http://cdn.osprel.example/media/abc.mp4?__gda__=\nSong"},
      // Nothing decoded: no address.
      {"%" + percent_encoded(config), u"\nSong"},
      // A lone digit at the very end: everything before it is decoded.
      {percent_encoded(config) + "%4",
       u"http://cdn.osprel.example/media/abc.mp4?__gda__=tok\nSong"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case replaces the page before its call; the title "Song" comes back in every case, even
    // with no address.
    site.put(kHost, "/watch/abc/", watch_page("Song", cases[i].flashvars));
    EXPECT_EQ(osprel.movie_flv(kPageUrl), cases[i].expected) << "case " << i;
  }
}

// The description comes from digg_bodytext with its tags dropped and entity decoded, tags are
// joined as "rock, live", the submitter link's text is the user, the date loses its trailing
// space, the embed's rank is the rating; the preview host appears nowhere in the page.
TEST(OsprelResolutionTest, VideoInfosOfItsOwnVideo) {
  inet::Handle session = resolution_session();
  ResolvingPlugin osprel("osprel", session.get());
  PageSite site;
  site.put(kHost, "/watch/abc/",
           watch_page("Paper Moon", percent_encoded(player_config("t")),
                      "<script>var digg_bodytext = '<p>Live &amp; loud</p>';</script>\n"
                      "<div>Submitter:<br /><a href=\"/user/Lantern\" title=\"Lantern\">Lantern"
                      "</a></div>\n"
                      "<ul><li>Updated: 2009-03-12 </li></ul>\n"
                      "<dl><dt>Tags:</dt><dd><a href=\"/tags/rock/\">rock</a>, "
                      "<a href=\"/tags/live/\">live</a></dd></dl>\n"));
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"name", u"Paper Moon"},
      {u"description", u"Live & loud"},
      {u"tags", u"rock, live"},
      {u"user", u"Lantern"},
      {u"uploadedtime", u"2009-03-12"},
      {u"rating", u"4.5"},
      {u"previewurl", u"http://static.osprel.example/thumb/embed/abc.jpg"},
  };
  EXPECT_EQ(info_fields(osprel.video_infos(u"www.osprel.example/watch/abc/")), expected);
}

// The corvan page is put under "/watch" while the request asks "/watch?v=CID"; in the extended
// answer, corvan's title meta wins over the known title.
TEST(OsprelResolutionTest, EmbeddedCorvanVideosGoToTheCorvanPlugin) {
  inet::Handle session = resolution_session();
  PluginFolder folder({"corvan"});
  start_corvan_beside(folder, session.get());
  ResolvingPlugin osprel("osprel", session.get(), folder.path());
  PageSite site;
  site.put(kHost, "/watch/abc/", embedding_page());
  site.put("www.corvan.example", "/watch",
           corvan_watch_page("<meta name=\"title\" content=\"Corvan Title\">\n"));

  // The caller's block reaches corvan as it was: "extended" asks for every stream.
  EXPECT_EQ(osprel.movie_flv(kPageUrl, u"Known", u"extended"),
            u"extended\x01" +
                media_entry({u"FLV", u"5", u"240p", u"http://media.corvan.example/CID.flv"}) +
                media_entry({u"MP4", u"18", u"medium", u"http://media.corvan.example/CID-18.mp4"}) +
                media_entry({u"MP4", u"22", u"hd720", u"locked"}) + u"\nCorvan Title");
  // The known title reaches corvan too.
  site.put("www.corvan.example", "/watch", corvan_watch_page(""));
  // With no title meta the known title stays, and the simple answer is the "medium" MP4 (18), not
  // the FLV listed first.
  EXPECT_EQ(osprel.movie_flv(kPageUrl, u"Known"), u"http://media.corvan.example/CID-18.mp4\nKnown");
  // name stays empty here: corvan's page has no title meta and video_infos passes no known title.
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"name", u""},
      {u"description", u"From corvan"},
      {u"tags", u"t1, t2"},
      {u"user", u"Maker"},
      {u"uploadedtime", u"2009-03-12"},
      {u"rating", u"88"},
      {u"previewurl", u"http://img.corvan.example/CID.jpg"},
  };
  EXPECT_EQ(info_fields(osprel.video_infos(kPageUrl)), expected);

  // Two movie_flv calls and one video_infos call each ask corvan's page once, all at the address
  // built from the iframe's CID.
  int corvan_asks = 0;
  for (const AskedPage& asked : site.asked()) {
    if (asked.host != "www.corvan.example") continue;
    EXPECT_EQ(asked.target, "/watch?v=CID");
    ++corvan_asks;
  }
  EXPECT_EQ(corvan_asks, 3);
}

// With no corvan in the folder, osprel leaves both blocks as the caller filled them and never asks
// corvan's host.
TEST(OsprelResolutionTest, WithoutTheCorvanPluginTheBlockKeepsItsContent) {
  inet::Handle session = resolution_session();
  PluginFolder folder;
  ResolvingPlugin osprel("osprel", session.get(), folder.path());
  PageSite site;
  site.put(kHost, "/watch/abc/", embedding_page());
  EXPECT_EQ(osprel.movie_flv(kPageUrl, u"Known", u"extended"), u"extended");
  EXPECT_EQ(osprel.video_infos(kPageUrl, u"left as it was"), u"left as it was");
  EXPECT_EQ(site.count("www.corvan.example", "/watch"), 0);
}

// QUAVERLY_CONNECT_TO points connections at a port closed_port gives; "extended" is replaced by
// "\n" and the known title, and video_infos overwrites "old" with all seven keys empty.
TEST(OsprelResolutionTest, AFailedDownloadGivesTheKnownTitleAlone) {
  inet::Handle session = resolution_session();
  ResolvingPlugin osprel("osprel", session.get());
  ScopedEnv nowhere("QUAVERLY_CONNECT_TO",
                    ("::127.0.0.1:" + std::to_string(closed_port())).c_str());
  EXPECT_EQ(osprel.movie_flv(kPageUrl, u"Known", u"extended"), u"\nKnown");
  EXPECT_EQ(osprel.movie_flv(kPageUrl, u"", u"extended"), u"\n");
  EXPECT_EQ(info_fields(osprel.video_infos(kPageUrl, u"old")),
            (std::vector<std::pair<std::u16string, std::u16string>>{{u"name", u""},
                                                                    {u"description", u""},
                                                                    {u"tags", u""},
                                                                    {u"user", u""},
                                                                    {u"uploadedtime", u""},
                                                                    {u"rating", u""},
                                                                    {u"previewurl", u""}}));
}

}  // namespace
}  // namespace qv::plugin::testing
