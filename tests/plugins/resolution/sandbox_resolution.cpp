// Every site plug-in resolving video pages of the sandbox web: the media address and title each
// one's page gives, the video information in its key order, and the sites' special paths
// (tarvik's login and age check, osprel's download form and corvan hand-over, kestane's URL
// service and media check, lunbi's player and its fallbacks, pelvar's two forms).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugins/resolution/support/resolving_plugin.h"
#include "tests/support/sandbox_web.h"

namespace qv::plugin::testing {
namespace {

using SetLoginDataFn = intptr_t (*)(const char16_t*, const char16_t*);
using LogInFn = intptr_t (*)();
using GetDownloadURLFn = intptr_t (*)(const char16_t*, const char16_t*, const char16_t*, void*);

// One page to resolve, the known title passed with it, and the whole block text expected back.
struct Case {
  const char16_t* page;
  const char16_t* known_title;
  std::u16string expected;  // media "\n" title
};

// Most expected titles share the "The Lanterns - " prefix, so they are built as that plus the
// rest.
std::u16string lanterns(const char16_t* rest) {
  return u"The Lanterns - " + std::u16string(rest);
}

class SandboxResolutionTest : public ::testing::Test {
 protected:
  // One instance serves all of a check's cases, so later cases run on the library the earlier ones
  // already used.
  void check(const char* plugin, const std::vector<Case>& cases) {
    ResolvingPlugin resolver(plugin, session.get());
    for (const Case& c : cases) {
      // The trace narrows each UTF-16 unit to one char, which keeps these ASCII addresses
      // readable.
      SCOPED_TRACE(std::string(c.page, c.page + std::char_traits<char16_t>::length(c.page)));
      EXPECT_EQ(resolver.movie_flv(c.page, c.known_title), c.expected);
    }
  }
  static std::vector<std::u16string> keys(const std::u16string& record) {
    std::vector<std::u16string> k;
    for (const auto& [key, value] : info_fields(record)) k.push_back(key);
    return k;
  }
  static std::u16string value(const std::u16string& record, const std::u16string& key) {
    for (const auto& [k, v] : info_fields(record)) {
      if (k == key) return v;
    }
    return u"<none>";
  }

  // Declared before session, so the sandbox web is built first and torn down last.
  test::SandboxWeb web;
  inet::Handle session = resolution_session();
  // The key order every video information record is expected to follow.
  const std::vector<std::u16string> kKeys = {u"name", u"description", u"tags", u"user",
                                             u"uploadedtime", u"rating", u"previewurl"};
};

// The page's title replaces "Known", and a video the site lacks ("gone1wr") gives the known title
// with no media.
TEST_F(SandboxResolutionTest, Wrenlo) {
  check("wrenlo",
        {{u"http://www.wrenlo.example/video/lt01v1wr", u"Known",
          u"http://media.wrenlo.example/media/lt01v1wr.mp4\n" + lanterns(u"Paper Moon Parade (Official Video)")},
         {u"www.wrenlo.example/video/lt01v2wr", u"",
          u"http://media.wrenlo.example/media/lt01v2wr.mp4\n" + lanterns(u"Paper Moon Parade (Audio)")},
         {u"http://www.wrenlo.example/video/gone1wr", u"Known", u"\nKnown"}});
  ResolvingPlugin wrenlo("wrenlo", session.get());
  const std::u16string info = wrenlo.video_infos(u"http://www.wrenlo.example/video/lt01v1wr");
  EXPECT_EQ(keys(info), kKeys);
  EXPECT_EQ(value(info, u"previewurl"), u"http://www.wrenlo.example/thumbs/lt01v1wr.jpg");
  EXPECT_NE(value(info, u"description"), u"");
}

// Without login, the adult video v3 and the reported video v7 both give "locked" as media and the
// known title.
TEST_F(SandboxResolutionTest, TarvikWithAndWithoutLogin) {
  const std::u16string official = lanterns(u"Paper Moon Parade (Official Video)");
  check("tarvik", {{u"http://www.tarvik.example/watch/lt01v1ta", u"Known",
                    u"http://www.tarvik.example/media/lt01v1ta.flv\n" + official},
                   // Adult content without login, and a reported video.
                   {u"http://www.tarvik.example/watch/lt01v3ta", u"Known", u"locked\nKnown"},
                   {u"http://www.tarvik.example/watch/lt01v7ta", u"Known", u"locked\nKnown"}});

  ResolvingPlugin tarvik("tarvik", session.get());
  // Each login below calls SetLoginData first, then LogIn.
  auto set_login_data = tarvik.function<SetLoginDataFn>("SetLoginData");
  auto log_in = tarvik.function<LogInFn>("LogIn");
  ASSERT_TRUE(set_login_data && log_in);
  // A wrong password: locked once, then without login again.
  set_login_data(u"quaverly", u"falsch");
  log_in();
  EXPECT_EQ(tarvik.movie_flv(u"http://www.tarvik.example/watch/lt01v3ta", u"Known"), u"locked\nKnown");
  EXPECT_EQ(tarvik.movie_flv(u"http://www.tarvik.example/watch/lt01v3ta", u"Known"), u"locked\nKnown");
  // The right one opens the adult video after the age confirmation; the reported one stays shut.
  set_login_data(u"quaverly", u"geheim");
  log_in();
  const std::u16string adult = tarvik.movie_flv(u"http://www.tarvik.example/watch/lt01v3ta", u"Known");
  // Only the media part is compared; the title after login is not asserted here.
  EXPECT_EQ(adult.substr(0, adult.find(u'\n')), u"http://www.tarvik.example/media/lt01v3ta.flv");
  EXPECT_EQ(tarvik.movie_flv(u"http://www.tarvik.example/watch/lt01v7ta", u"Known"), u"locked\nKnown");
  // A login that only goes through on the third post.
  ResolvingPlugin patient("tarvik", session.get());
  patient.function<SetLoginDataFn>("SetLoginData")(u"wackel", u"geheim");
  patient.function<LogInFn>("LogIn")();
  EXPECT_EQ(patient.movie_flv(u"http://www.tarvik.example/watch/lt01v1ta", u"Known"),
            u"http://www.tarvik.example/media/lt01v1ta.flv\n" + official);

  // Read from the logged-in instance: tags come back comma-joined and user is the uploader's name.
  const std::u16string info = tarvik.video_infos(u"http://www.tarvik.example/watch/lt01v1ta");
  EXPECT_EQ(keys(info), kKeys);
  EXPECT_EQ(value(info, u"name"), official);
  EXPECT_EQ(value(info, u"user"), u"vinylvault");
  EXPECT_EQ(value(info, u"tags"), u"The Lanterns, Paper Moon Parade, official");
}

// The movie form keeps the token's "%2B" and doubly escaped brackets; GetDownloadURL's form
// decodes them to '+' and "%5Bhq%5D", so the two addresses differ.
TEST_F(SandboxResolutionTest, OsprelItsDownloadFormAndItsCorvanVideos) {
  ResolvingPlugin osprel("osprel", session.get());
  const std::u16string page = u"http://www.osprel.example/watch/lt01v1os/";
  const std::u16string plain = osprel.movie_flv(page, u"");
  // Everything before the first newline is the media address; the rest is "\n" and the title.
  const std::u16string media = plain.substr(0, plain.find(u'\n'));
  EXPECT_EQ(plain.substr(plain.find(u'\n')), u"\n" + lanterns(u"Paper Moon Parade (Official Video)"));
  // rfind from position 0 can only match at the start, which makes it a starts-with test.
  EXPECT_EQ(media.rfind(u"http://cdn.osprel.example/media/lt01v1os.mp4?__gda__=", 0), 0u);
  EXPECT_NE(media.find(u"%2B"), std::u16string::npos);
  EXPECT_NE(media.find(u"%255Bhq%255D"), std::u16string::npos);
  auto get_download_url = osprel.function<GetDownloadURLFn>("GetDownloadURL");
  ASSERT_TRUE(get_download_url);
  // A zero-filled block of kExchangeBlockBytes bytes; the string built from it below reads up to
  // the first zero unit.
  std::vector<char16_t> block(kExchangeBlockBytes / 2, u'\0');
  get_download_url(page.c_str(), u"", u"", block.data());
  const std::u16string download(block.data());
  const std::u16string download_media = download.substr(0, download.find(u'\n'));
  EXPECT_NE(download_media, media);
  EXPECT_NE(download_media.find(u"+"), std::u16string::npos);
  EXPECT_NE(download_media.find(u"%5Bhq%5D"), std::u16string::npos);

  // An embedded corvan video goes to the corvan plug-in, which osprel loaded and gave its
  // session (no host loaded corvan here).
  const std::u16string embedded =
      osprel.movie_flv(u"http://www.osprel.example/watch/lt01v2os/", u"Known", u"extended");
  // Extended layout: the prefill, \x01, then corvan's entries with fields split by \x02, each
  // ending in \x01; the narrowed string only serves the failure message.
  EXPECT_EQ(embedded.rfind(u"extended\x01" u"FLV\x02", 0), 0u) << std::string(embedded.begin(), embedded.end());
  EXPECT_NE(embedded.find(u"http://media.corvan.example/media/lt01v2co.mp4\x01"), std::u16string::npos);

  // The preview address is built on static.osprel.example around the video id lt01v1os.
  const std::u16string info = osprel.video_infos(page);
  EXPECT_EQ(keys(info), kKeys);
  EXPECT_EQ(value(info, u"previewurl"), u"http://static.osprel.example/thumb/embed/lt01v1os.jpg");
}

// A query string survives in the media address, and the second title is the page's own, not an
// artist-prefixed one.
TEST_F(SandboxResolutionTest, KestaneTheUrlServiceItsFallbackAndTheMediaCheck) {
  check("kestane",
        {{u"http://www.kestane.example/video/lt01v1ke", u"",
          u"http://media.kestane.example/media/lt01v1ke.flv\n" + lanterns(u"Paper Moon Parade (Official Video)")},
         {u"http://www.kestane.example/video/lt02v4ke", u"",
          u"http://media.kestane.example/media/lt02v4ke.flv?a=1&b=2\n"
          u"Cold Harbour - The Lanterns cover by Jamie Reyes"},
         // An MP4 where a Flash video belongs: no media, the title stays.
         {u"http://www.kestane.example/video/lt03v5ke", u"Known", u"\nKnown"}});
}

// Three pages, each answered with a media address and the page's title; only the second address
// carries a query.
TEST_F(SandboxResolutionTest, LunbiThePlayerAndBothFallbacks) {
  check("lunbi",
        {{u"http://www.lunbi.example/videos/lt01v1lu/", u"",
          u"http://media.lunbi.example/media/lt01v1lu.mp4\n" + lanterns(u"Paper Moon Parade (Official Video)")},
         {u"http://www.lunbi.example/videos/lt04v2lu/", u"",
          u"http://media.lunbi.example/media/lt04v2lu.mp4?name=The Lanterns - Neon Orchard (Audio)\n" +
              lanterns(u"Neon Orchard (Audio)")},
         {u"http://www.lunbi.example/videos/lt05v6lu/", u"",
          u"http://media.lunbi.example/media/lt05v6lu.mp4\n" + lanterns(u"Glass Hours (Lyrics)")}});
  ResolvingPlugin lunbi("lunbi", session.get());
  const std::u16string info = lunbi.video_infos(u"http://www.lunbi.example/videos/lt01v1lu/");
  EXPECT_EQ(keys(info), kKeys);
  EXPECT_EQ(value(info, u"name"), lanterns(u"Paper Moon Parade (Official Video)"));
}

// In both videos, the page's title replaces the known one.
TEST_F(SandboxResolutionTest, PelvarBothMediaForms) {
  check("pelvar",
        {{u"http://www.pelvar.example/video/lt01v1pe", u"Known",
          u"http://media.pelvar.example/media/lt01v1pe.mp4\n" + lanterns(u"Paper Moon Parade (Official Video)")},
         {u"http://www.pelvar.example/video/lt01v3pe", u"Known",
          u"http://media.pelvar.example/media/lt01v3pe.mp4\n" +
              lanterns(u"Paper Moon Parade (Live at the Roxbury 2009)")}});
}

// In extended form corvan lists each stream as format, number, quality and address split by \x02
// and ended by \x01, after the prefill and \x01 and before "\n" and the title; the simple form
// here answers with the "small" MP4 (36), the second entry.
TEST_F(SandboxResolutionTest, CorvanSimpleAndExtended) {
  check("corvan",
        {{u"http://www.corvan.example/watch?v=lt01v1co", u"",
          u"http://media.corvan.example/media/lt01v1co-64k.mp4\n" +
              lanterns(u"Paper Moon Parade (Official Video)")}});
  ResolvingPlugin corvan("corvan", session.get());
  EXPECT_EQ(corvan.movie_flv(u"http://www.corvan.example/watch?v=lt01v1co", u"", u"extended"),
            u"extended\x01"
            u"FLV\x02" u"5\x02" u"240p\x02http://media.corvan.example/media/lt01v1co.flv\x01"
            u"MP4\x02" u"36\x02small\x02http://media.corvan.example/media/lt01v1co-64k.mp4\x01"
            u"MP4\x02" u"18\x02medium\x02http://media.corvan.example/media/lt01v1co.mp4\x01"
            u"MP4\x02" u"22\x02hd720\x02locked\x01\n" +
                lanterns(u"Paper Moon Parade (Official Video)"));
}

}  // namespace
}  // namespace qv::plugin::testing
