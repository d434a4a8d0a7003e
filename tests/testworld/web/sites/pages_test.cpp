// The sites' video pages and services, asked the way the site plug-ins ask: each carries the
// markers its plug-in reads, and the catalog flags change what they show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "tests/testworld/web/web_fixture.h"

namespace qv::web {
namespace {

// Every site's pages from a few videos; the comments say which behaviour each line is for.
// Positions on a site count from 0 in catalog order: kestane's fifth page (mvv2ke) lacks its
// headline, lunbi's and pelvar's forms alternate, wrenlo's id object is on even positions.
std::string pages_catalog_text() {
  // A song line is followed by its videos, and a video's site list decides which sites serve it.
  // Ids are the song key, "v", the video's place among that song's videos and the site's first two
  // letters: the karaoke video is the third of "zf", so on osprel it is zfv3os.
  return "song|zf|Zoë & The Foxes|Crème Brûlée|3:14\n"
         // on every site; title and description with characters to escape
         "video|official|Zoë & The Foxes - Crème Brûlée (Official Video)|3:17|1234567|90|192|"
         "stereo|wrenlo tarvik osprel kestane lunbi pelvar corvan|\n"
         // adult on tarvik, noplayer on lunbi (odd position: the download script)
         "video|live|Zoë & The Foxes - Crème Brûlée <Live> \"encore\" [HD]|4:40|999|50|128|mono|"
         "wrenlo tarvik kestane lunbi pelvar corvan|adult noplayer\n"
         // refused on tarvik, embedded from corvan on osprel, URL error on kestane, noplayer on
         // lunbi (even position: the embedded player)
         "video|karaoke|Crème Brûlée (Karaoke) in the style of Zoë & The Foxes|3:10|50|40|128|"
         "stereo|tarvik osprel kestane lunbi corvan|refused embed urlerror noplayer\n"
         "song|mv|Мира Волкова|Белые ночи|3:58\n"
         // beyond Latin-1; kestane's URL service names an MP4
         "video|official|Мира Волкова - Белые ночи|4:01|10|95|96|mono|"
         "wrenlo tarvik kestane pelvar corvan|notflv\n"
         "video|lyrics|Мира Волкова - Белые ночи (Lyrics)|4:00|10|95|96|mono|kestane|\n";
}

// The title as the HTML pages show it: "&" becomes "&amp;" while letters beyond ASCII stay as
// UTF-8; tarvik instead writes them as numeric references such as "&#235;".
constexpr const char* kOfficial = "Zoë &amp; The Foxes - Crème Brûlée (Official Video)";
// For this video the description names the song in quotes and the artist, with quotes escaped as
// "&quot;".
constexpr const char* kOfficialDescription =
    "The official video of &quot;Crème Brûlée&quot; by Zoë &amp; The Foxes.";
// Markers of the tarvik states: the report notice and the adult-only notice appear on refused and
// adult pages, and the confirm button only when a logged-in visitor must confirm.
constexpr const char* kReported = "Das folgende Video wurde von der Tarvik Community gemeldet";
constexpr const char* kAdultOnly =
    "Um Dir das Video anzusehen, musst Du bestätigen, dass Du volljährig bist.";
constexpr const char* kConfirmButton = "&nbsp; Bestätigen &nbsp;";

class PagesTest : public WebTest {
 protected:
  // WebTest serves whatever catalog this returns, so every page below comes from
  // pages_catalog_text.
  std::string catalog_text() override { return pages_catalog_text(); }
};

TEST_F(PagesTest, EveryPageCarriesItsMarkers) {
  // Held as std::string so the case table can join it to string literals with +.
  const std::string official = kOfficial;
  // One request per case: the status expected, then strings that must appear and strings that must
  // not.
  const struct {
    const char* host;
    const char* target;
    int status;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"www.wrenlo.example",
       "/video/zfv1wr",
       200,
       {"var videoTitle = \"" + official + "\";",
        "<input type=\"hidden\" name=\"cf-videoid\" value=\"zfv1wr\">", "var video = {id: zfv1wr,",
        "<span itemprop=\"description\">" + std::string(kOfficialDescription) + "</span>"},
       {}},
      {"www.wrenlo.example",
       "/video/zfv2wr/some-slug",
       200,
       {"var videoTitle = \"Zoë &amp; The Foxes - Crème Brûlée &lt;Live&gt; &quot;encore&quot; "
        "[HD]\";",
        "<input type=\"hidden\" name=\"cf-videoid\" value=\"zfv2wr\">"},
       {"var video = {id:"}},
      {"www.wrenlo.example", "/video/nope", 404, {}, {"videoTitle"}},
      {"www.wrenlo.example", "/video/zfv1ta", 404, {}, {"videoTitle"}},  // another site's video

      {"www.tarvik.example",
       "/watch/zfv1ta",
       200,
       {"<meta property='og:title' content='Zo&#235; &amp; The Foxes - Cr&#232;me Br&#251;l&#233;e "
        "(Official Video) - Tarvik' />",
        "<meta name='title' content='Zo&#235; &amp; The Foxes - Cr&#232;me Br&#251;l&#233;e "
        "(Official Video)' />",
        "<meta property='og:image' content='http://www.tarvik.example/thumbs/media/zfv1ta_",
        "<link rel='image_src' href='http://www.tarvik.example/thumbs/zfv1ta.jpg' />",
        "<tr><td>Eingestellt am: </td><td>", "<tr><td>Eingestellt von: </td><td><a href='/user/",
        "<tr><td>Beschreibung: </td><td>The official video of &quot;Cr&#232;me Br&#251;l&#233;e"
        "&quot; by Zo&#235; &amp; The Foxes.</td></tr>",
        "<tr><td>Stichwörter: </td><td><a href='/tag/Zo%C3%AB%20%26%20The%20Foxes'><img "
        "src='/img/m_tag.gif' class='ico' alt=''/>Zo&#235; &amp; The Foxes</a> "},
       {kReported, kAdultOnly, kConfirmButton}},
      {"www.tarvik.example", "/watch/zfv1ta/anything", 200, {"og:image"}, {}},
      {"www.tarvik.example",
       "/watch/zfv2ta",
       200,
       {kReported, kAdultOnly},
       {"og:image", kConfirmButton}},
      {"www.tarvik.example", "/watch/zfv3ta", 200, {kReported, kAdultOnly}, {"og:image"}},
      {"www.tarvik.example", "/watch/nope", 404, {}, {}},

      {"www.osprel.example",
       "/watch/zfv1os/",
       200,
       {"<title>" + official + " - Video</title>", "<param name=\"flashvars\" value=\"",
        "<embed src=\"/vp/osprelplayer.swf\" flashvars='itemID=zfv1os&amp;autoplay=0&rank=4.5&'>",
        "<script>var digg_bodytext = '<p>" + std::string(kOfficialDescription) + "</p>';</script>",
        "Submitter:<br /><a href=\"/user/",
        "<dl><dt>Tags:</dt><dd><a href=\"/tags/Zo%C3%AB%20%26%20The%20Foxes/\">Zoë &amp; The "
        "Foxes</a>, <a href=\"/tags/Cr%C3%A8me%20Br%C3%BBl%C3%A9e/\">Crème Brûlée</a>, <a "
        "href=\"/tags/official/\">official</a></dd></dl>"},
       {"corvan"}},
      {"www.osprel.example", "/watch/zfv1os", 200, {"<title>" + official + " - Video</title>"}, {}},
      {"www.osprel.example",
       "/watch/zfv3os/",
       200,
       {"<iframe width=\"640\" height=\"360\" src=\"//www.corvan.example/embed/zfv3co\" "
        "frameborder=\"0\"></iframe>",
        "<embed src=\"/vp/corvanplayer.swf\" flashvars='itemID=zfv3co&autoplay=0'>"},
       {"name=\"flashvars\"", "osprelplayer"}},

      {"www.kestane.example",
       "/video/zfv1ke",
       200,
       {"<title>" + official + " - SKARN Powered By KESTANE</title>",
        "<h2 id=\"itemtitle\" class=\"title\">" + official + "</h2>",
        "url* : *http://media.kestane.example/media/zfv1ke.flv?a=1$b=2*"},
       {"ERROR_CONT"}},
      {"www.kestane.example", "/video/zfv1ke/", 200, {"zfv1ke.flv"}, {}},
      {"www.kestane.example",
       "/video/a-slug/mvv2ke",
       200,
       {"<title>Мира Волкова - Белые ночи (Lyrics) - SKARN Powered By KESTANE</title>",
        "url* : *http://media.kestane.example/media/mvv2ke.flv?a=1$b=2*"},
       {"<h2", "ERROR_CONT"}},
      {"www.kestane.example", "/video/nope", 404, {"<div id=\"ERROR_CONT\">"}, {"<h2"}},

      {"www.lunbi.example",
       "/videos/zfv1lu/",
       200,
       {"<meta property=\"og:title\" content=\"" + official + " music video on LUNBI\">",
        "<div class=\"share\" data-text=\"" + official + " music video on LUNBI\">"},
       {"flashvars", "downloadUrl"}},
      {"www.lunbi.example", "/videos/zfv1lu", 200, {"data-text=\""}, {}},
      {"www.lunbi.example",
       "/videos/zfv2lu/",
       200,
       {"<script>var cfg = {\"downloadUrl\":\"http:\\/\\/media.lunbi.example\\/media\\/"
        "zfv2lu.mp4?name=Zo%C3%AB%20%26%20The%20Foxes%20-%20Cr%C3%A8me%20Br%C3%BBl%C3%A9e%20"
        "%3CLive%3E%20%22encore%22%20%5BHD%5D\"};</script>"},
       {"flashvars"}},
      {"www.lunbi.example",
       "/videos/zfv3lu/",
       200,
       {"<embed src=\"/player.swf\" flashvars=\"file=http://media.lunbi.example/media/"
        "zfv3lu.mp4\">"},
       {"downloadUrl"}},

      {"www.pelvar.example",
       "/video/zfv1pe.html",
       200,
       {"<meta name=\"title\" content=\"" + official + "\">",
        "<embed src=\"/player.swf\" flashvars=\"config={&quot;file=http%3A%2F%2F"
        "media.pelvar.example%2Fmedia%2Fzfv1pe.mp4&quot;,&quot;autostart&quot;:false}\">"},
       {"downloadUrl"}},
      {"www.pelvar.example",
       "/video/zfv2pe.html",
       200,
       {"<script>var video = {\"downloadUrl\":\"http:\\/\\/media.pelvar.example\\/media\\/"
        "zfv2pe.mp4\"};</script>"},
       {"&quot;file="}},
      {"www.pelvar.example", "/video/zfv1pe", 200, {"&quot;file="}, {}},

      {"www.corvan.example",
       "/watch?v=zfv1co",
       200,
       {"<meta name=\"title\" content=\"" + official + "\">",
        "<meta name=\"description\" content=\"" + std::string(kOfficialDescription) + "\">",
        "<meta name=\"keywords\" content=\"Zoë &amp; The Foxes, Crème Brûlée, official\">",
        "<meta itemprop=\"ratingValue\" content=\"90\">",
        "<link itemprop=\"thumbnailUrl\" href=\"http://www.corvan.example/thumbs/zfv1co.jpg\">",
        "<link itemprop=\"author\" content=\"",
        "<script>var streamMap = \"FLV|5|240p|http://media.corvan.example/media/zfv1co.flv,"
        "MP4|36|small|http://media.corvan.example/media/zfv1co-64k.mp4,MP4|18|medium|"
        "http://media.corvan.example/media/zfv1co.mp4,MP4|22|hd720|locked\";</script>"},
       {}},
      {"www.corvan.example", "/embed/zfv3co", 200, {"data-video-id=\"zfv3co\""}, {}},
      {"www.corvan.example", "/watch?v=zfv1wr", 404, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + c.target);
    const Answer a = get(c.host, c.target);
    EXPECT_EQ(a.status, c.status);
    // Content type is checked only on 200; 404 pages are still searched, since kestane's not-found
    // page carries its error block.
    if (a.status == 200) {
      EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
    }
    for (const std::string& s : c.present) EXPECT_NE(a.body.find(s), std::string::npos) << s;
    for (const std::string& s : c.absent) EXPECT_EQ(a.body.find(s), std::string::npos) << s;
  }
}

TEST_F(PagesTest, DetailsAndDatesKeepTheirShapes) {
  const std::string tarvik = get("www.tarvik.example", "/watch/zfv1ta").body;
  // Tarvik writes the upload date as day.month.year with two-digit day and month.
  EXPECT_TRUE(std::regex_search(
      tarvik, std::regex("<tr><td>Eingestellt am: </td><td>[0-3][0-9]\\.[01][0-9]\\.20[01][0-9]"
                         "</td></tr>")));
  // The backreference \1 makes the link text equal the user name in the href.
  EXPECT_TRUE(std::regex_search(
      tarvik, std::regex("<tr><td>Eingestellt von: </td><td><a href='/user/([a-z0-9_]+)' "
                         "title=''>\\1</a></td></tr>")));
  // Nothing after the tag row looks like a tag.
  EXPECT_EQ(tarvik.find("m_tag.gif", tarvik.find("</td></tr>", tarvik.find("Stichwörter"))),
            std::string::npos);
  // Three tags, matching the three in osprel's tag list: the artist, the title and the video kind.
  EXPECT_EQ(count_of(tarvik, "m_tag.gif"), 3);

  const std::string osprel = get("www.osprel.example", "/watch/zfv1os/").body;
  // Osprel writes the same date year-month-day, followed by a space.
  EXPECT_TRUE(
      std::regex_search(osprel, std::regex("<li>Updated: 20[01][0-9]-[01][0-9]-[0-3][0-9] </li>")));
  EXPECT_TRUE(std::regex_search(
      osprel, std::regex("Submitter:<br /><a href=\"/user/([a-z0-9_]+)\" title=\"\\1\">\\1</a>")));
  const std::string corvan = get("www.corvan.example", "/watch?v=zfv1co").body;
  EXPECT_TRUE(std::regex_search(
      corvan,
      std::regex("<meta itemprop=\"uploadDate\" content=\"20[01][0-9]-[01][0-9]-[0-3][0-9]\">")));

  // One upload tells the same on every site.
  const std::string user = between(tarvik, "<a href='/user/", "'");
  // The uploader found on tarvik must be the one osprel and corvan name for the same upload.
  EXPECT_EQ(between(osprel, "Submitter:<br /><a href=\"/user/", "\""), user);
  EXPECT_EQ(between(corvan, "<link itemprop=\"author\" content=\"", "\""), user);
  const std::string date = between(tarvik, "Eingestellt am: </td><td>", "<");
  // From "dd.mm.yyyy", substr(6, 4) is the year, substr(3, 2) the month and substr(0, 2) the day,
  // which gives osprel's "yyyy-mm-dd".
  EXPECT_EQ(between(osprel, "<li>Updated: ", " "),
            date.substr(6, 4) + "-" + date.substr(3, 2) + "-" + date.substr(0, 2));
}

TEST_F(PagesTest, OsprelPlayerConfigurationIsPercentEncodedJsonWithAToken) {
  const std::string page = get("www.osprel.example", "/watch/zfv1os/").body;
  const std::string config = between(page, "<param name=\"flashvars\" value=\"", "\"");
  // Every byte outside A-Z a-z 0-9 . _ - is escaped.
  EXPECT_TRUE(std::regex_match(config, std::regex("([A-Za-z0-9._-]|%[0-9A-F]{2})+"))) << config;
  // Undoes one level of %XX escapes; false leaves any "+" as it is rather than turning it into a
  // space.
  const std::string json = httplib::detail::decode_url(config, false);
  std::smatch m;
  // After decoding, the config must be exactly one JSON object: the media URL with its slashes
  // escaped as "\/" and one __gda__ parameter, whose value m[1] captures.
  ASSERT_TRUE(std::regex_match(
      json, m,
      std::regex(
          "\\{\"mediaURL\":\"http:\\\\/\\\\/cdn\\.osprel\\.example\\\\/media\\\\/"
          "zfv1os\\.mp4\",\"params\":\\[\\{\"name\":\"__gda__\",\"value\":\"([^\"]*)\"\\}\\]\\}")))
      << json;
  // The token still holds escapes after the first decoding: "%2B" and "%255B", where "%25" is
  // itself an escaped "%", so the token is encoded one level deeper than the rest.
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("[0-9]+_[0-9a-f]+%2B[0-9a-f]+%255Bhq%255D")))
      << m[1].str();
  // Each video has its own token.
  const std::string other = get("www.osprel.example", "/watch/zfv2os/").body;
  // A different video must produce different flashvars, which holds only if the token differs per
  // video.
  EXPECT_NE(between(other, "name=\"flashvars\" value=\"", "\""), config);
}

TEST_F(PagesTest, WrenloInfoServiceIsLatin1WithReferencesBeyond) {
  // zfv1wr shows letters as single Latin-1 bytes inside CDATA, and the absence of byte 0xC3 rules
  // out a UTF-8 copy of them; Cyrillic for mvv1wr comes as decimal references; an unknown id still
  // gets a video element, just without filename or title.
  const struct {
    const char* id;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"zfv1wr",
       {"<title><![CDATA[Zo\xEB &amp; The Foxes - Cr\xE8me Br\xFBl\xE9"
        "e (Official Video)]]></title>",
        "<filename><![CDATA[\nhttp://media.wrenlo.example/media/zfv1wr.mp4\n]]></filename>",
        "<imageurl>http://www.wrenlo.example/thumbs/zfv1wr.jpg</imageurl>"},
       {"\xC3"}},  // no UTF-8 sequence
      // "]" would end the section: it comes as a reference.
      {"zfv2wr", {"&lt;Live&gt; &quot;encore&quot; [HD&#93;]]></title>"}, {}},
      {"mvv1wr",
       {"<title><![CDATA[&#1052;&#1080;&#1088;&#1072; &#1042;&#1086;&#1083;&#1082;&#1086;&#1074;"
        "&#1072; - &#1041;&#1077;&#1083;&#1099;&#1077; &#1085;&#1086;&#1095;&#1080;]]></title>"},
       {}},
      {"nope", {"<video>"}, {"<filename>", "<title>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Answer a = get("www.wrenlo.example", std::string("/devxml/videoinfo/") + c.id);
    // The service answers 200 even for an unknown id; only the body tells the difference.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, "text/xml; charset=ISO-8859-1");
    for (const std::string& s : c.present) EXPECT_NE(a.body.find(s), std::string::npos) << s;
    for (const std::string& s : c.absent) EXPECT_EQ(a.body.find(s), std::string::npos) << s;
  }
}

TEST_F(PagesTest, KestaneUrlServiceNamesTheMediaOrItsError) {
  // One error body serves every failure: an unknown id, another site's id, or a video flagged
  // urlerror.
  const std::string error = "<div id=\"ERROR_CONT\">Product not available</div>";
  const struct {
    const char* product;
    std::string body;
  } cases[] = {
      {"zfv1ke", "\nhttp://media.kestane.example/media/zfv1ke.flv\n"},
      {"mvv1ke", "\nhttp://media.kestane.example/media/mvv1ke.mp4\n"},  // notflv
      {"zfv3ke", error},                                                // urlerror
      {"nope", error},
      {"zfv1wr", error},  // not a kestane video
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    // The cacheBuster value does not affect the answer; only productId picks the media.
    const Answer a = get("origin.kestane.example", std::string("/flash/getURL.jsp?productId=") +
                                                       c.product + "&cacheBuster=417");
    EXPECT_EQ(a.status, 200);
    // On success the body is the media URL alone, with a newline before and after it; the notflv
    // flag turns the .flv into .mp4.
    EXPECT_EQ(a.body, c.body);
  }
  // The service lives on the origin host only.
  EXPECT_EQ(get("www.kestane.example", "/flash/getURL.jsp?productId=zfv1ke&cacheBuster=1").status,
            404);
}

TEST_F(PagesTest, LunbiPlayerServiceWantsALetterHashAndAPlayableVideo) {
  const std::string ok_hash = "aBcDeFgHiJkLmNoPqRsTuVwXyZ";
  // Errors are matched by this prefix only, as the rest of an error answer is not fixed here.
  const std::string error = "{\"status\":\"error\"";
  const struct {
    std::string ai;
    std::string hash;
    std::string expected;  // the whole answer, or its start for errors
  } cases[] = {
      {"zfv1lu", ok_hash,
       "{\"status\":\"ok\",\"video\":{\"url\":\"http:\\/\\/media.lunbi.example\\/media\\/"
       "zfv1lu.mp4\",\"duration\":197}}"},
      {"zfv1lu", ok_hash.substr(1), error},
      {"zfv1lu", ok_hash + "a", error},
      {"zfv1lu", "aBcDeFgHiJkLmNoPqRsTuVwXy1", error},
      {"zfv1lu", "", error},
      {"zfv2lu", ok_hash, error},  // noplayer
      {"nope", ok_hash, error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ai + " " + c.hash);
    const Answer a =
        get("player.lunbi.example",
            "/player/requestVideo?ai=" + c.ai + "&viewhash=" + c.hash + "&device=html5%2Eonsite");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, "application/json; charset=utf-8");
    // An error must also carry no "url" key, so a failing answer can never name media.
    if (c.expected == error) {
      EXPECT_EQ(a.body.rfind(error, 0), 0u) << a.body;
      EXPECT_EQ(a.body.find("\"url\""), std::string::npos);
    } else {
      EXPECT_EQ(a.body, c.expected);
    }
  }
}

// A browser's cookie store as far as the site uses it: name=value pairs, removed by Max-Age=0.
class CookieJar {
 public:
  // Handles each Set-Cookie header in turn; attributes such as Path are ignored, and "Max-Age=0"
  // anywhere in the line removes the cookie.
  void take(const WebTest::Answer& a) {
    for (auto [it, end] = a.headers.equal_range("Set-Cookie"); it != end; ++it) {
      const std::string& line = it->second;
      const auto eq = line.find('=');
      const std::string name = line.substr(0, eq);
      // For "tv_login=quaverly; Path=/" the name is tv_login and the value quaverly; with no ";"
      // find returns npos and substr runs to the end of the line.
      const std::string value = line.substr(eq + 1, line.find(';') - eq - 1);
      if (line.find("Max-Age=0") != std::string::npos)
        cookies_.erase(name);
      else
        cookies_[name] = value;
    }
  }
  // Pairs are joined with "; " in name order, as std::map keeps them; an empty jar gives no Cookie
  // header at all.
  httplib::Headers header() const {
    std::string text;
    for (const auto& [name, value] : cookies_)
      text += (text.empty() ? "" : "; ") + name + "=" + value;
    if (text.empty()) return {};
    return {{"Cookie", text}};
  }
  std::size_t size() const { return cookies_.size(); }

 private:
  std::map<std::string, std::string> cookies_;
};

// browse and log_in both send the jar and keep the cookies that come back, so the calls in one
// test share one session and their order decides what each page shows.
class TarvikTest : public PagesTest {
 protected:
  Answer browse(const std::string& target) {
    const Answer a = get("www.tarvik.example", target, jar_.header());
    jar_.take(a);
    return a;
  }
  // Posts the login form to a video's watch page; the answer is that page as seen after the login
  // attempt.
  Answer log_in(const std::string& id, const std::string& user, const std::string& password) {
    const Answer a = post("www.tarvik.example", "/watch/" + id,
                          "mv_login_box=login_user&action=login_user&response=&function="
                          "&login_username=" +
                              user + "&login_password=" + password + "&login_save=no&submit=login",
                          jar_.header());
    jar_.take(a);
    return a;
  }
  // A shown video has its og:image meta and no report notice.
  static bool shows_video(const Answer& a) {
    return a.body.find("property='og:image'") != std::string::npos &&
           a.body.find(kReported) == std::string::npos;
  }
  // Refused means both notices and no og:image at all, which also excludes an og:image that is not
  // written as a property.
  static bool refuses(const Answer& a) {
    return a.body.find(kReported) != std::string::npos &&
           a.body.find(kAdultOnly) != std::string::npos &&
           a.body.find("og:image") == std::string::npos;
  }
  // Asking to confirm means the confirm button is shown while the video is still withheld.
  static bool asks_to_confirm(const Answer& a) {
    return a.body.find(kConfirmButton) != std::string::npos &&
           a.body.find("og:image") == std::string::npos;
  }
  static constexpr const char* kAccept = "/iframe.php?action=adult_accept&do=true";
  CookieJar jar_;
};

TEST_F(TarvikTest, AWrongLoginIsToldAndSetsNoCookie) {
  // A wrong password for a known account and an unknown account both produce the same error block.
  for (const auto& [user, password] : {std::pair{"quaverly", "falsch"}, {"niemand", "geheim"}}) {
    const Answer a = log_in("zfv2ta", user, password);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("<div class='loginError'> Dein Login war nicht korrekt </div>"),
              std::string::npos);
    EXPECT_EQ(jar_.size(), 0u);
  }
  // A failed login leaves the adult video refused, as for any anonymous visitor.
  EXPECT_TRUE(refuses(browse("/watch/zfv2ta")));
}

TEST_F(TarvikTest, AGoodLoginThenTheConfirmationShowTheAdultVideo) {
  const Answer login = log_in("zfv2ta", "quaverly", "geheim");
  EXPECT_EQ(login.status, 200);
  EXPECT_EQ(login.body.find("loginError"), std::string::npos);
  // After a good login the adult page asks for confirmation instead of refusing.
  EXPECT_TRUE(asks_to_confirm(login));
  EXPECT_TRUE(asks_to_confirm(browse("/watch/zfv2ta")));
  // The confirmation answers with the video that waited for it.
  const Answer accepted = browse(kAccept);
  EXPECT_TRUE(shows_video(accepted));
  EXPECT_NE(accepted.body.find("zfv2ta_"), std::string::npos);
  // Once confirmed, later visits in the same session show the adult video directly.
  EXPECT_TRUE(shows_video(browse("/watch/zfv2ta")));

  browse("/logout.php");
  // Logout expires every cookie with Max-Age=0, which empties the jar.
  EXPECT_EQ(jar_.size(), 0u);
  EXPECT_TRUE(refuses(browse("/watch/zfv2ta")));
}

TEST_F(TarvikTest, ALoggedInVisitorIsAskedOnTheAdultPageItself) {
  // A login posted to a video that is not adult shows that video straight away.
  EXPECT_TRUE(shows_video(log_in("zfv1ta", "quaverly", "geheim")));
  EXPECT_TRUE(asks_to_confirm(browse("/watch/zfv2ta")));  // and notes zfv2ta as waiting
  const Answer accepted = browse(kAccept);
  EXPECT_TRUE(shows_video(accepted));
  EXPECT_NE(accepted.body.find("zfv2ta_"), std::string::npos);
}

TEST_F(TarvikTest, TheFlakyAccountGetsInOnItsThirdPost) {
  // The first two posts get an empty body and no cookie at all.
  for (int i = 0; i < 2; ++i) {
    const Answer a = log_in("zfv1ta", "wackel", "geheim");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "") << "post " << i + 1;
    EXPECT_EQ(jar_.size(), 0u);
  }
  const Answer third = log_in("zfv1ta", "wackel", "geheim");
  EXPECT_TRUE(shows_video(third));
  EXPECT_NE(third.body.find("Eingeloggt als <b>wackel</b>"), std::string::npos);
  // A fourth post also gets a page, so only the first two posts fail.
  EXPECT_FALSE(log_in("zfv1ta", "wackel", "geheim").body.empty());
}

TEST_F(TarvikTest, ARefusedVideoStaysRefusedInEveryState) {
  EXPECT_TRUE(refuses(browse("/watch/zfv3ta")));
  // Refused even on the page answering a good login.
  EXPECT_TRUE(refuses(log_in("zfv3ta", "quaverly", "geheim")));
  const Answer logged_in = browse("/watch/zfv3ta");
  EXPECT_TRUE(refuses(logged_in));
  // Logged in, the confirm button appears, yet the refused video still stays out.
  EXPECT_NE(logged_in.body.find(kConfirmButton), std::string::npos);
  EXPECT_TRUE(refuses(browse(kAccept)));          // zfv3ta is the waiting video
  EXPECT_TRUE(refuses(browse("/watch/zfv3ta")));  // confirmed
  // The confirmation made above also covers the other adult video, so zfv2ta shows without another
  // request.
  EXPECT_TRUE(shows_video(browse("/watch/zfv2ta")));
}

TEST_F(TarvikTest, TheConfirmationWantsALogin) {
  const Answer anonymous = browse(kAccept);
  // Anonymous, the confirmation still answers 200 but sets no cookie, so nothing is recorded.
  EXPECT_EQ(anonymous.status, 200);
  EXPECT_EQ(jar_.size(), 0u);
  EXPECT_TRUE(refuses(browse("/watch/zfv2ta")));
  // A login cookie of no account counts for nothing.
  const Answer forged = get("www.tarvik.example", kAccept, {{"Cookie", "tv_login=niemand"}});
  // No Set-Cookie, so the forged login cookie records no confirmation.
  EXPECT_EQ(forged.headers.count("Set-Cookie"), 0u);
  // Logged in with nothing waiting: a short answer that notes the confirmation.
  const Answer nothing_waits =
      get("www.tarvik.example", kAccept, {{"Cookie", "tv_login=quaverly"}});
  EXPECT_EQ(nothing_waits.status, 200);
  EXPECT_EQ(nothing_waits.body.find("og:"), std::string::npos);
  EXPECT_NE(nothing_waits.body.find("<p>ok</p>"), std::string::npos);
  // The one cookie set is the only change: it records the confirmation though no video was
  // waiting.
  EXPECT_EQ(nothing_waits.headers.count("Set-Cookie"), 1u);
}

}  // namespace
}  // namespace qv::web
