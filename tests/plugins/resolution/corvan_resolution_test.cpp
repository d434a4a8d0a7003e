// The corvan stand-in: the media description of a watch page in its simple and its extended
// form (as the agent's media probe reads them) and the video information record.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/text/encoding.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/resolution/support/page_site.h"
#include "tests/plugins/resolution/support/resolving_plugin.h"

namespace qv::plugin::testing {
namespace {

const std::string kHost = "www.corvan.example";
const std::u16string kWatchUrl = u"http://www.corvan.example/watch?v=CID";
// Four comma-separated entries of four bar-separated fields each. The last entry carries the word
// locked in place of an address, so the simple form must skip it.
const std::string kStreams =
    "FLV|5|240p|http://media.corvan.example/CID.flv,"
    "MP4|36|small|http://media.corvan.example/CID-64k.mp4,"
    "MP4|18|medium|http://media.corvan.example/CID.mp4,"
    "MP4|22|hd720|locked";

// Builds a watch page whose meta and link tags carry the fields video_infos reads. The title and
// description contain HTML entities that the plug-in must decode, and the stream list sits inside
// a script variable.
std::string watch_page(const std::string& streams,
                       const std::string& title = "Rock &amp; Roll (Official)") {
  return "<html><head>\n<meta name=\"title\" content=\"" + title +
         "\">\n"
         "<meta name=\"description\" content=\"Filmed &quot;live&quot;\">\n"
         "<meta name=\"keywords\" content=\"rock,  live , 2009\">\n"
         "<meta itemprop=\"uploadDate\" content=\"2009-03-12\">\n"
         "<meta itemprop=\"ratingValue\" content=\"87\">\n"
         "<link itemprop=\"thumbnailUrl\" href=\"http://img.corvan.example/CID/0.jpg\">\n"
         "<link itemprop=\"author\" content=\"TheLanterns\">\n"
         "</head><body>\n<script>var streamMap = \"" +
         streams + "\";</script>\n</body></html>\n";
}

TEST(CorvanResolutionTest, SimpleOrExtendedFormAsTheBlockAsks) {
  inet::Handle session = resolution_session();
  ResolvingPlugin corvan("corvan", session.get());
  PageSite site;
  site.put(kHost, "/watch", watch_page(kStreams));
  // The simple form is the first MP4 entry that is not locked, which here is the 36/small one
  // rather than 18/medium. It is followed by a newline and the decoded page title.
  const std::u16string simple = u"http://media.corvan.example/CID-64k.mp4\nRock & Roll (Official)";
  // The extended form is the word extended and a separator, then one media_entry per stream in
  // page order, locked ones included, then a newline and the title.
  const std::u16string extended =
      u"extended\x01" +
      media_entry({u"FLV", u"5", u"240p", u"http://media.corvan.example/CID.flv"}) +
      media_entry({u"MP4", u"36", u"small", u"http://media.corvan.example/CID-64k.mp4"}) +
      media_entry({u"MP4", u"18", u"medium", u"http://media.corvan.example/CID.mp4"}) +
      media_entry({u"MP4", u"22", u"hd720", u"locked"}) + u"\nRock & Roll (Official)";
  // The prefill picks the form. An empty prefill or download gives the simple form, and extended
  // or extended:download gives the extended form.
  const struct {
    const char16_t* prefill;
    std::u16string expected;
  } cases[] = {
      {u"", simple},
      {u"download", simple},
      {u"extended", extended},
      {u"extended:download", extended},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvan.movie_flv(kWatchUrl, u"Known", c.prefill), c.expected)
        << text::to_ansi(c.prefill);
  }
  // Whatever the prefill, every request asks for the watch path with the video id query, and each
  // of the four cases fetches the page exactly once.
  for (const AskedPage& asked : site.asked()) EXPECT_EQ(asked.target, "/watch?v=CID");
  EXPECT_EQ(site.count(kHost, "/watch"), 4);
}

TEST(CorvanResolutionTest, SimpleFormTakesTheFirstMp4ThatIsNotLocked) {
  inet::Handle session = resolution_session();
  ResolvingPlugin corvan("corvan", session.get());
  PageSite site;
  // An MP4 entry with an empty address is skipped just like a locked one. When no usable MP4
  // remains, the result has an empty address before the newline but still carries the title.
  const struct {
    std::string streams;
    std::string title;
    std::u16string expected;
  } cases[] = {
      {"MP4|22|hd720|locked,FLV|5|240p|http://m/a.flv,MP4|18|medium|http://m/b.mp4", "T",
       u"http://m/b.mp4\nT"},
      {"MP4|22|hd720|,MP4|18|medium|http://m/b.mp4", "T", u"http://m/b.mp4\nT"},
      {"FLV|5|240p|http://m/a.flv,MP4|22|hd720|locked", "T", u"\nT"},
      {"", "T", u"\nT"},
      // Without a title of its own the page keeps the known one.
      {"MP4|18|medium|http://m/b.mp4", "", u"http://m/b.mp4\nKnown"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case replaces the page served at the same path. The URL here has no scheme, and the
    // plug-in must still resolve it.
    site.put(kHost, "/watch", watch_page(cases[i].streams, cases[i].title));
    EXPECT_EQ(corvan.movie_flv(u"www.corvan.example/watch?v=CID", u"Known"), cases[i].expected)
        << "case " << i;
  }
}

TEST(CorvanResolutionTest, ExtendedFormListsEveryEntryWithItsFourFields) {
  inet::Handle session = resolution_session();
  ResolvingPlugin corvan("corvan", session.get());
  PageSite site;
  // The second entry has only two fields, so its quality and address come out empty. The page
  // title is empty and so is the known title, which leaves nothing after the newline.
  site.put(kHost, "/watch", watch_page("MP4|18|medium|http://m/b.mp4,FLV|5", ""));
  EXPECT_EQ(corvan.movie_flv(kWatchUrl, u"", u"extended"),
            u"extended\x01" + media_entry({u"MP4", u"18", u"medium", u"http://m/b.mp4"}) +
                media_entry({u"FLV", u"5", u"", u""}) + u"\n");
  site.put(kHost, "/watch", watch_page("", "T"));
  // A page with no streams gives no entries, but the extended prefix and separator still appear
  // before the title.
  EXPECT_EQ(corvan.movie_flv(kWatchUrl, u"", u"extended"), u"extended\x01\nT");
}

TEST(CorvanResolutionTest, VideoInfosFromThePagesMetaData) {
  inet::Handle session = resolution_session();
  ResolvingPlugin corvan("corvan", session.get());
  PageSite site;
  site.put(kHost, "/watch", watch_page(kStreams));
  // The keywords keep their order, with the spaces around each trimmed and the items joined by a
  // comma and one space, so "rock,  live , 2009" becomes "rock, live, 2009"; entities in title and
  // description are decoded.
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"name", u"Rock & Roll (Official)"},
      {u"description", u"Filmed \"live\""},
      {u"tags", u"rock, live, 2009"},
      {u"user", u"TheLanterns"},
      {u"uploadedtime", u"2009-03-12"},
      {u"rating", u"87"},
      {u"previewurl", u"http://img.corvan.example/CID/0.jpg"},
  };
  EXPECT_EQ(info_fields(corvan.video_infos(kWatchUrl, u"old")), expected);
}

TEST(CorvanResolutionTest, AFailedDownloadGivesTheKnownTitleAlone) {
  inet::Handle session = resolution_session();
  ResolvingPlugin corvan("corvan", session.get());
  // Sends every connection to a loopback port that nobody listens on, so downloading the watch
  // page fails.
  ScopedEnv nowhere("QUAVERLY_CONNECT_TO",
                    ("::127.0.0.1:" + std::to_string(closed_port())).c_str());
  // After a failed download, both forms give an empty address and the known title, without the
  // extended prefix.
  EXPECT_EQ(corvan.movie_flv(kWatchUrl, u"Known", u"extended"), u"\nKnown");
  EXPECT_EQ(corvan.movie_flv(kWatchUrl, u"Known"), u"\nKnown");
  const std::vector<std::pair<std::u16string, std::u16string>> empty = {
      {u"name", u""},         {u"description", u""}, {u"tags", u""},       {u"user", u""},
      {u"uploadedtime", u""}, {u"rating", u""},      {u"previewurl", u""},
  };
  // video_infos still returns all seven fields in the same order, each one empty; the known title
  // passed as old does not become the name.
  EXPECT_EQ(info_fields(corvan.video_infos(kWatchUrl, u"old")), empty);
}

}  // namespace
}  // namespace qv::plugin::testing
