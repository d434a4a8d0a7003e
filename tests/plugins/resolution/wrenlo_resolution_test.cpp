// wrenlo's page resolution: its URL test, GetMovieFLV (the video id from the address or the
// page, the video information service read in ISO-8859-1) and GetVideoInfos, against a small
// local site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugins/resolution/support/page_site.h"
#include "tests/plugins/resolution/support/resolving_plugin.h"

namespace qv::plugin::testing {
namespace {

constexpr char kHost[] = "www.wrenlo.example";
constexpr char kLatin1Xml[] = "text/xml; charset=ISO-8859-1";

std::string video_page(const std::string& title, const std::string& more) {
  // The title sits in a script variable, which the plug-in falls back on when no id is found.
  return "<html><head><script>\nvar videoTitle = \"" + title + "\";\n" + more +
         "\n</script></head><body></body></html>";
}

std::string id_field(const std::string& id) {
  // The value may carry spaces: " 501 " still leads to service 501.
  return "<input type=\"hidden\" name=\"cf-videoid\" value=\"" + id + "\">";
}

// The service's answer, in ISO-8859-1 bytes.
std::string video_info(const std::string& title, const std::string& id) {
  // The filename is padded with line breaks and spaces inside CDATA; the expected media() has
  // none, so the plug-in trims it.
  const std::string media = "http://media.wrenlo.example/media/" + id + ".mp4";
  const std::string thumbnail = "http://www.wrenlo.example/thumbs/" + id + ".jpg";
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<video>\n<title><![CDATA[" + title +
         "]]></title>\n<filename><![CDATA[\r\n  " + media + " \r\n]]></filename>\n<imageurl>" +
         thumbnail + "</imageurl>\n</video>\n";
}

std::u16string media(const std::u16string& id) {
  return u"http://media.wrenlo.example/media/" + id + u".mp4";
}

// Only service targets are kept, so page fetches don't disturb the counts.
std::vector<std::string> services_asked(const PageSite& site) {
  std::vector<std::string> targets;
  for (const AskedPage& page : site.asked()) {
    if (page.target.starts_with("/devxml/")) targets.push_back(page.target);
  }
  return targets;
}

class WrenloResolutionTest : public ::testing::Test {
 protected:
  PageSite site;
  inet::Handle session = resolution_session();
  ResolvingPlugin wrenlo{"wrenlo", session.get()};
};

TEST_F(WrenloResolutionTest, AcceptsExactlyItsVideoAddresses) {
  const struct {
    const char16_t* url;
    intptr_t accepted;
  } cases[] = {
      {u"http://www.wrenlo.example/video/501", 1},
      {u"HTTP://WWW.WRENLO.EXAMPLE/VIDEO/501", 1},
      {u"www.wrenlo.example/video/501/some-title", 1},
      {u"http://www.wrenlo.example/watch.php?videoid=5", 1},
      {u"http://www.wrenlo.example/list?plid=9", 1},
      {u"http://www.wrenlo.example/list?x=1&plid=9", 0},
      {u"http://www.wrenlo.example/suche/x/uservideos/bestertreffer/1/", 0},
      {u"http://wrenlo.example/video/501", 0},
      {u"http://www.notwrenlo.example/video/501", 0},
      {u"http://www.tarvik.example/video/501", 0},
      {u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
    EXPECT_EQ(wrenlo.is_url_video(c.url), c.accepted);
    EXPECT_EQ(wrenlo.is_url_video_extern(c.url), std::make_pair(intptr_t{0}, c.accepted));
  }
}

TEST_F(WrenloResolutionTest, TheIdLeadsToTheServiceWhichGivesMediaAndTitle) {
  site.put(kHost, "/devxml/videoinfo/501", video_info("Caf\xe9 &amp; Bar", "501"), kLatin1Xml);
  site.put(kHost, "/devxml/videoinfo/502", video_info("Script Id", "502"), kLatin1Xml);
  site.put(kHost, "/devxml/videoinfo/503", video_info("Address Id", "503"), kLatin1Xml);
  const struct {
    const char* what;
    std::string path;  // of the page
    std::string page;
    std::u16string url;
    std::u16string expected;
    std::string service;  // asked for, or empty
  } cases[] = {
      {"the hidden id field", "/video/501", video_page("Page Title", id_field(" 501 ")),
       u"http://www.wrenlo.example/video/501", media(u"501") + u"\nCaf\u00e9 & Bar",
       "/devxml/videoinfo/501"},
      {"the script's id before the field", "/video/502",
       video_page("Page Title", "var video = {id: 502, width: 640};\n" + id_field("999")),
       u"www.wrenlo.example/video/502", media(u"502") + u"\nScript Id", "/devxml/videoinfo/502"},
      {"the id in the address", "/video/503/clip", video_page("Page Title", ""),
       u"http://www.wrenlo.example/video/503/clip", media(u"503") + u"\nAddress Id",
       "/devxml/videoinfo/503"},
      {"no id: the page's title", "/video/504", video_page("M&uuml;de &amp; matt", ""),
       u"http://www.wrenlo.example/video/504", u"\nM\u00fcde & matt", ""},
  };
  // Id order traced: the script's "id: 502" wins over the field's 999, the address gives 503, and
  // with no id no service is asked, so the result has an empty media part and the page title.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    site.put(kHost, c.path, c.page);
    // Counts service requests before the call so only this call's are compared.
    const size_t before = services_asked(site).size();
    EXPECT_EQ(wrenlo.movie_flv(c.url, u"Known"), c.expected);
    const std::vector<std::string> asked = services_asked(site);
    // Exactly the one expected service request, or none.
    EXPECT_EQ(std::vector<std::string>(asked.begin() + before, asked.end()),
              c.service.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.service});
  }
}

TEST_F(WrenloResolutionTest, NothingArrivedKeepsTheKnownTitle) {
  site.put(kHost, "/video/601", "");
  EXPECT_EQ(wrenlo.movie_flv(u"http://www.wrenlo.example/video/601", u"Known"), u"\nKnown");
  // With an empty page and no id in the address, the service is never asked.
  EXPECT_TRUE(services_asked(site).empty());
  // With the id in the address the service is asked all the same.
  site.put(kHost, "/devxml/videoinfo/602", video_info("From Service", "602"), kLatin1Xml);
  // "/video/602/x" is not put up and gets a 404, yet the id from the address still reaches the
  // service.
  EXPECT_EQ(wrenlo.movie_flv(u"http://www.wrenlo.example/video/602/x", u"Known"),
            media(u"602") + u"\nFrom Service");
  // Nobody listens.
  const std::string nowhere = "::127.0.0.1:" + std::to_string(closed_port());
  ScopedEnv route("QUAVERLY_CONNECT_TO", nowhere.c_str());
  // Nothing answers at all, so the known title stays and the media part is empty.
  EXPECT_EQ(wrenlo.movie_flv(u"http://www.wrenlo.example/video/603/x", u"Known"), u"\nKnown");
}

TEST_F(WrenloResolutionTest, VideoInfosTakeTheDescriptionFromThePageAndThePreviewFromTheService) {
  site.put(kHost, "/video/701",
           video_page("Page Title", id_field("701")) +
               "<span itemprop=\"description\">  Ein &amp; Zwei\r\n drei  </span>");
  site.put(kHost, "/devxml/videoinfo/701", video_info("Caf\xe9", "701"), kLatin1Xml);
  using Fields = std::vector<std::pair<std::u16string, std::u16string>>;
  // The description is trimmed and its whitespace collapsed; name and preview come from the
  // service.
  EXPECT_EQ(info_fields(wrenlo.video_infos(u"http://www.wrenlo.example/video/701", u"old")),
            (Fields{{u"name", u"Caf\u00e9"},
                    {u"description", u"Ein & Zwei drei"},
                    {u"tags", u""},
                    {u"user", u""},
                    {u"uploadedtime", u""},
                    {u"rating", u""},
                    {u"previewurl", u"http://www.wrenlo.example/thumbs/701.jpg"}}));
  // Without an id only the page speaks.
  site.put(kHost, "/video/702", video_page("Only &amp; Page", ""));
  // With no id the name is the page's decoded title, and the preview stays empty.
  EXPECT_EQ(info_fields(wrenlo.video_infos(u"http://www.wrenlo.example/video/702")),
            (Fields{{u"name", u"Only & Page"},
                    {u"description", u""},
                    {u"tags", u""},
                    {u"user", u""},
                    {u"uploadedtime", u""},
                    {u"rating", u""},
                    {u"previewurl", u""}}));
}

}  // namespace
}  // namespace qv::plugin::testing
