// pelvar: its URL test, the page address ending in ".html", the media address in either of the
// page's two forms and the title.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/text/encoding.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/resolution/support/page_site.h"
#include "tests/plugins/resolution/support/resolving_plugin.h"

namespace qv::plugin::testing {
namespace {

const std::string kHost = "www.pelvar.example";
const std::u16string kPageUrl = u"http://www.pelvar.example/video/xyz.html";

// Config form: the address is a percent-encoded file value between &quot; entities in the
// flashvars, expected back as media.pelvar.example/media/xyz.mp4.
const std::string kConfigForm =
    "<embed flashvars=\"config={&quot;file=http%3A%2F%2Fmedia.pelvar.example%2Fmedia%2Fxyz.mp4"
    "&quot;,&quot;autostart&quot;:true}\">\n";
// Download form: JSON with escaped slashes and a query whose "%20" the expected answer turns into
// a space.
const std::string kDownloadForm =
    R"(<script>var v = {"downloadUrl":"http:\/\/media.pelvar.example\/media\/xyz.mp4?n=My%20Song"};</script>)"
    "\n";

std::string video_page(const std::string& title_meta, const std::string& media) {
  return "<html><head>\n" + title_meta + "</head><body>\n" + media + "</body></html>\n";
}

TEST(PelvarResolutionTest, AcceptsAddressesOfItsSite) {
  inet::Handle session = resolution_session();
  ResolvingPlugin pelvar("pelvar", session.get());
  const struct {
    const char16_t* url;
    intptr_t video;
  } cases[] = {
      {u"http://www.pelvar.example/video/xyz.html", 1},
      {u"HTTP://WWW.PELVAR.EXAMPLE/VIDEO/XYZ", 1},
      {u"http://pelvar.example/", 1},
      {u"www.pelvar.example", 1},
      {u"http://www.pelvarx.example/video/xyz.html", 0},
      {u"http://www.notpelvar.example/video/xyz.html", 0},
      {u"http://www.example.com/pelvar/video/xyz.html", 0},
      {u"http://www.lunbi.example/videos/xyz/", 0},
      {u"", 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(pelvar.is_url_video(cases[i].url), cases[i].video) << "case " << i;
    EXPECT_EQ(pelvar.is_url_video_extern(cases[i].url), std::make_pair(intptr_t{0}, cases[i].video))
        << "case " << i;
  }
}

// Where both forms are present, the config form's address wins even though the download form comes
// first; a page with neither gives only "\n" and the title.
TEST(PelvarResolutionTest, MediaInEitherFormAndThePagesTitle) {
  inet::Handle session = resolution_session();
  ResolvingPlugin pelvar("pelvar", session.get());
  PageSite site;
  const std::string title = "<meta name=\"title\" content=\"Rock &amp; Roll\">\n";
  const std::u16string media = u"http://media.pelvar.example/media/xyz.mp4";
  const struct {
    std::string page;
    const char16_t* known_title;
    std::u16string expected;
  } cases[] = {
      {video_page(title, kConfigForm), u"", media + u"\nRock & Roll"},
      {video_page(title, kDownloadForm), u"", media + u"?n=My Song\nRock & Roll"},
      {video_page(title, kDownloadForm + kConfigForm), u"", media + u"\nRock & Roll"},
      // The page's title replaces a known one; a page without one keeps it.
      {video_page(title, kConfigForm), u"Known", media + u"\nRock & Roll"},
      {video_page("", kConfigForm), u"Known", media + u"\nKnown"},
      {video_page(title, ""), u"Known", u"\nRock & Roll"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    site.put(kHost, "/video/xyz.html", cases[i].page);
    EXPECT_EQ(pelvar.movie_flv(kPageUrl, cases[i].known_title), cases[i].expected) << "case " << i;
  }
}

// ".html" is appended unless the address already ends in it, letter case ignored; the check looks
// at the end of the whole address, query included, so "xyz.html?from=list" is asked as
// "?from=list.html".
TEST(PelvarResolutionTest, ThePageAddressEndsInHtml) {
  inet::Handle session = resolution_session();
  ResolvingPlugin pelvar("pelvar", session.get());
  PageSite site;
  const struct {
    const char16_t* url;
    std::string target;
  } cases[] = {
      {u"http://www.pelvar.example/video/xyz", "/video/xyz.html"},
      {u"www.pelvar.example/video/xyz.html", "/video/xyz.html"},
      {u"http://www.pelvar.example/video/XYZ.HTML", "/video/XYZ.HTML"},
      {u"http://www.pelvar.example/video/xyz.html?from=list", "/video/xyz.html?from=list.html"},
  };
  for (const auto& c : cases) {
    // Counting from before each call checks that one movie_flv asks exactly one page, then the
    // last request's host and target.
    const size_t before = site.asked().size();
    pelvar.movie_flv(c.url);
    const std::vector<AskedPage> asked = site.asked();
    ASSERT_EQ(asked.size(), before + 1) << text::to_ansi(c.url);
    EXPECT_EQ(asked.back().host, kHost);
    EXPECT_EQ(asked.back().target, c.target);
  }
}

// Only name is filled; the other six keys are present but empty, in the fixed order.
TEST(PelvarResolutionTest, VideoInfosGiveTheNameAlone) {
  inet::Handle session = resolution_session();
  ResolvingPlugin pelvar("pelvar", session.get());
  PageSite site;
  site.put(kHost, "/video/xyz.html",
           video_page("<meta name=\"title\" content=\"Rock &amp; Roll\">\n", kConfigForm));
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"name", u"Rock & Roll"}, {u"description", u""}, {u"tags", u""},       {u"user", u""},
      {u"uploadedtime", u""},    {u"rating", u""},      {u"previewurl", u""},
  };
  // The scheme-less address without ".html" still reaches the page at "/video/xyz.html".
  EXPECT_EQ(info_fields(pelvar.video_infos(u"www.pelvar.example/video/xyz")), expected);
}

// Connections go to a closed port: the extended prefill is replaced by "\n" and the known title.
TEST(PelvarResolutionTest, AFailedDownloadGivesTheKnownTitleAlone) {
  inet::Handle session = resolution_session();
  ResolvingPlugin pelvar("pelvar", session.get());
  ScopedEnv nowhere("QUAVERLY_CONNECT_TO",
                    ("::127.0.0.1:" + std::to_string(closed_port())).c_str());
  EXPECT_EQ(pelvar.movie_flv(kPageUrl, u"Known", u"extended"), u"\nKnown");
}

}  // namespace
}  // namespace qv::plugin::testing
