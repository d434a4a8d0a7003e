// lunbi: its URL test, the media address from the player service (asked with a fresh view hash
// each time), the fall-backs on the page's own media address, and the title without the site's
// suffix.
#include <gtest/gtest.h>

#include <iterator>
#include <mutex>
#include <set>
#include <string>

#include "platform/text/encoding.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/resolution/support/page_site.h"
#include "tests/plugins/resolution/support/resolving_plugin.h"

namespace qv::plugin::testing {
namespace {

const std::string kHost = "www.lunbi.example";
const std::string kPlayerHost = "player.lunbi.example";
const std::string kPlayerPath = "/player/requestVideo";
const std::u16string kPageUrl = u"http://www.lunbi.example/videos/abc/";
const std::u16string kMedia = u"http://media.lunbi.example/media/abc.mp4";

// The title appears twice, in og:title and in the share button's data-text, each time followed by
// the site suffix that the plug-in must strip.
std::string video_page(const std::string& title, const std::string& more = "") {
  return "<html><head>\n<meta property=\"og:title\" content=\"" + title +
         " music video on LUNBI\">\n</head><body>\n<div class=\"share\" data-text=\"" + title +
         " music video on LUNBI\"></div>\n" + more + "</body></html>\n";
}

// A view hash is exactly 26 ASCII letters of either case. Any other length or character, including
// an empty string, is refused.
bool is_view_hash(const std::string& hash) {
  if (hash.size() != 26) return false;
  for (char c : hash) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// The player service: the media address of video "ai" when the view hash is 26 letters, else
// no address. Keeps the hashes it was sent.
class PlayerService {
 public:
  // Registers the handler on site. The handler captures this, so the service object must outlive
  // every request the site sends to it.
  explicit PlayerService(PageSite& site, bool knows_videos = true) {
    site.put(kPlayerHost, kPlayerPath,
             [this, knows_videos](const httplib::Request& request, httplib::Response& response) {
               const std::string hash = request.get_param_value("viewhash");
               {
                 // The handler runs on the site's server thread, so hashes_ is guarded by the
                 // mutex that hashes() also takes.
                 std::lock_guard lock(mutex_);
                 hashes_.push_back(hash);
               }
               // Only a valid hash together with the html5.onsite device gets the media address
               // for ai. The JSON escapes slashes as \/, and the plug-in must undo that.
               if (knows_videos && is_view_hash(hash) &&
                   request.get_param_value("device") == "html5.onsite") {
                 response.set_content(R"({"status":"ok","video":{"url":"http:\/\/media.lunbi.)"
                                      R"(example\/media\/)" +
                                          request.get_param_value("ai") + R"(.mp4","hd":false}})",
                                      "application/json");
               } else {
                 response.set_content(R"({"status":"error","video":{}})", "application/json");
               }
             });
  }
  std::vector<std::string> hashes() const {
    std::lock_guard lock(mutex_);
    return hashes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> hashes_;
};

TEST(LunbiResolutionTest, AcceptsAddressesOfItsSite) {
  inet::Handle session = resolution_session();
  ResolvingPlugin lunbi("lunbi", session.get());
  // Any address on the site's host is accepted in any letter case, even one with no path.
  // Lookalike hosts, another site and the name appearing only in a path are refused.
  const struct {
    const char16_t* url;
    intptr_t video;
  } cases[] = {
      {u"http://www.lunbi.example/videos/abc/", 1},
      {u"HTTP://WWW.LUNBI.EXAMPLE/", 1},
      {u"http://lunbi.example/anything", 1},
      {u"www.lunbi.example", 1},
      {u"http://www.lunbix.example/videos/abc/", 0},
      {u"http://www.notlunbi.example/videos/abc/", 0},
      {u"http://www.example.com/lunbi/videos/abc/", 0},
      {u"http://www.pelvar.example/video/abc.html", 0},
      {u"", 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(lunbi.is_url_video(cases[i].url), cases[i].video) << "case " << i;
    EXPECT_EQ(lunbi.is_url_video_extern(cases[i].url), std::make_pair(intptr_t{0}, cases[i].video))
        << "case " << i;
  }
}

TEST(LunbiResolutionTest, MediaFromThePlayerServiceAndTitleFromTheShareButton) {
  inet::Handle session = resolution_session();
  ResolvingPlugin lunbi("lunbi", session.get());
  PageSite site;
  PlayerService player(site);
  site.put(kHost, "/videos/abc/", video_page("Paper &amp; Moon"));

  // With no known title, the page title is used, with &amp; decoded and the suffix removed.
  EXPECT_EQ(lunbi.movie_flv(kPageUrl), kMedia + u"\nPaper & Moon");
  // The page's title replaces a known one.
  EXPECT_EQ(lunbi.movie_flv(u"www.lunbi.example/videos/abc/", u"Known"),
            kMedia + u"\nPaper & Moon");

  int player_asks = 0;
  for (const AskedPage& asked : site.asked()) {
    if (asked.host != kPlayerHost) continue;
    ++player_asks;
    // The query holds ai, viewhash and device in that order, with the dot of the device encoded as
    // %2E. Exactly 26 letters of hash sit between prefix and suffix.
    const std::string prefix = kPlayerPath + "?ai=abc&viewhash=";
    const std::string suffix = "&device=html5%2Eonsite";
    ASSERT_EQ(asked.target.size(), prefix.size() + 26 + suffix.size()) << asked.target;
    EXPECT_EQ(asked.target.substr(0, prefix.size()), prefix);
    EXPECT_TRUE(is_view_hash(asked.target.substr(prefix.size(), 26))) << asked.target;
    EXPECT_EQ(asked.target.substr(prefix.size() + 26), suffix);
  }
  // Each of the two calls asks the player once and fetches the page once.
  EXPECT_EQ(player_asks, 2);
  EXPECT_EQ(site.count(kHost, "/videos/abc/"), 2);
}

TEST(LunbiResolutionTest, EveryRequestCarriesAFreshViewHashOfBothCases) {
  inet::Handle session = resolution_session();
  ResolvingPlugin lunbi("lunbi", session.get());
  PageSite site;
  PlayerService player(site);
  site.put(kHost, "/videos/abc/", video_page("Song"));
  // Six calls give six hashes, 156 letters in all. Both letter cases are expected to appear among
  // them, and no hash may repeat.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lunbi.movie_flv(kPageUrl), kMedia + u"\nSong");

  const std::vector<std::string> hashes = player.hashes();
  ASSERT_EQ(hashes.size(), 6u);
  bool upper = false, lower = false;
  for (const std::string& hash : hashes) {
    EXPECT_TRUE(is_view_hash(hash)) << hash;
    // Every hash was checked to be letters only, so c >= 'a' holds exactly for the lower-case
    // ones.
    for (char c : hash) (c >= 'a' ? lower : upper) = true;
  }
  EXPECT_TRUE(upper);
  EXPECT_TRUE(lower);
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()).size(), hashes.size());
}

TEST(LunbiResolutionTest, WithoutAnAddressFromThePlayerThePageNamesItsMedia) {
  inet::Handle session = resolution_session();
  ResolvingPlugin lunbi("lunbi", session.get());
  PageSite site;
  // The player answers with an error status, so the media address must come from the page.
  PlayerService player(site, /*knows_videos=*/false);
  const std::string flashvars =
      "<embed flashvars=\"file=http://media.lunbi.example/media/abc.mp4\">\n";
  const std::string download_url =
      R"(<script>var v = {"downloadUrl":"http:\/\/media.lunbi.example\/media\/abc.mp4?name=The%20Title"};</script>)"
      "\n";
  // flashvars give the bare address. downloadUrl gives it with its slashes unescaped and its query
  // decoded, %20 becoming a space. When both are present, flashvars wins. Here a known title is
  // kept, minus the site suffix, and the page title fills in only when no title is known.
  const struct {
    std::string more;
    const char16_t* known_title;
    std::u16string expected;
  } cases[] = {
      {flashvars, u"", kMedia + u"\nOld &"},
      {download_url, u"", kMedia + u"?name=The Title\nOld &"},
      {download_url + flashvars, u"", kMedia + u"\nOld &"},
      {flashvars, u"Known music video on LUNBI", kMedia + u"\nKnown"},
      {"", u"Known", u"\nKnown"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    site.put(kHost, "/videos/abc/", video_page("Old &amp;", cases[i].more));
    // Each call fetches the page twice, once for its title and once more for its media address.
    const int fetched = site.count(kHost, "/videos/abc/");
    EXPECT_EQ(lunbi.movie_flv(kPageUrl, cases[i].known_title), cases[i].expected) << "case " << i;
    // The page is fetched once more for its own address.
    EXPECT_EQ(site.count(kHost, "/videos/abc/"), fetched + 2) << "case " << i;
  }
}

TEST(LunbiResolutionTest, VideoInfosGiveTheNameAlone) {
  inet::Handle session = resolution_session();
  ResolvingPlugin lunbi("lunbi", session.get());
  PageSite site;
  PlayerService player(site);
  site.put(kHost, "/videos/abc/", video_page("Paper Moon"));
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"name", u"Paper Moon"}, {u"description", u""}, {u"tags", u""},       {u"user", u""},
      {u"uploadedtime", u""},   {u"rating", u""},      {u"previewurl", u""},
  };
  EXPECT_EQ(info_fields(lunbi.video_infos(kPageUrl, u"old")), expected);
  // video_infos resolves once, so the player is asked a single time.
  EXPECT_EQ(player.hashes().size(), 1u);
}

TEST(LunbiResolutionTest, AnEmptyPageGivesTheKnownTitleAlone) {
  inet::Handle session = resolution_session();
  ResolvingPlugin lunbi("lunbi", session.get());
  {
    PageSite site;
    PlayerService player(site);
    site.put(kHost, "/videos/abc/", "");
    // An empty page ends the resolution with the known title. The extended prefill adds no prefix
    // in that case.
    EXPECT_EQ(lunbi.movie_flv(kPageUrl, u"Known", u"extended"), u"\nKnown");
    // An empty page ends the resolution before the player service is asked.
    EXPECT_TRUE(player.hashes().empty());
  }
  ScopedEnv nowhere("QUAVERLY_CONNECT_TO",
                    ("::127.0.0.1:" + std::to_string(closed_port())).c_str());
  EXPECT_EQ(lunbi.movie_flv(kPageUrl, u"Known", u"extended"), u"\nKnown");
}

TEST(LunbiResolutionTest, AFailedPageStillAsksThePlayerButIsNotFetchedAgain) {
  inet::Handle session = resolution_session();
  ResolvingPlugin lunbi("lunbi", session.get());
  for (const bool player_knows : {true, false}) {
    PageSite site;
    PlayerService player(site, player_knows);
    // The connection breaks off in the middle of the page.
    site.put(kHost, "/videos/abc/", [](const httplib::Request&, httplib::Response& response) {
      // The provider announces 5000 bytes but writes only 12 and then returns false, breaking the
      // connection in the middle of the page.
      response.set_content_provider(5000, "text/html", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("<html><head>", 12);
        return false;
      });
    });
    // The broken page gives no title, so the known one stays. The media comes from the player only
    // when the player knows the video.
    EXPECT_EQ(lunbi.movie_flv(kPageUrl, u"Known"), player_knows ? kMedia + u"\nKnown" : u"\nKnown");
    EXPECT_EQ(player.hashes().size(), 1u);
    // Unlike an intact page, the broken one is not fetched a second time to look for its own media
    // address.
    EXPECT_EQ(site.count(kHost, "/videos/abc/"), 1);
  }
}

}  // namespace
}  // namespace qv::plugin::testing
