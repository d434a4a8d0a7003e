// tarvik's page resolution: its URL test, GetStreamURL and GetMovieFLV (the page fetched by
// login state, the refusal, the title and the media file beside the thumbnail) and
// GetVideoInfos, against a small local site.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/resolution/support/page_site.h"
#include "tests/plugins/resolution/support/resolving_plugin.h"

namespace qv::plugin::testing {
namespace {

namespace fs = std::filesystem;

using GetStreamURLFn = const char16_t* (*)(const char16_t*, const char16_t*, const char16_t*);
using SetLoginDataFn = intptr_t (*)(const char16_t*, const char16_t*);
using LogInFn = intptr_t (*)();

// Every page is put under this host; since all host names route to the one server, even other
// hosts the plug-in accepts must arrive as this one for a put page to be found (see
// WhichPageIsFetched).
constexpr char kHost[] = "www.tarvik.example";
// The full target of the age confirmation request; the site keys by path, so tests answer it by
// putting "/iframe.php".
constexpr char kAdultAccept[] = "/iframe.php?action=adult_accept&do=true";
// Together with kAdultsOnly this makes a refusal; each one alone is not enough
// (BothRefusalSentencesLockTheVideoInEveryLoginState).
constexpr char kReported[] = "Das folgende Video wurde von der Tarvik Community gemeldet.";
constexpr char kAdultsOnly[] =
    "Um Dir das Video anzusehen, musst Du bestätigen, dass Du volljährig bist.";
// On a page fetched while logged in, this button makes the plug-in request kAdultAccept and read
// that answer instead of the page.
constexpr char kConfirmButton[] = "<input type='submit' value='&nbsp; Bestätigen &nbsp;'>";
// A login answer carrying this error locks the video once and drops the login
// (AWrongLoginLocksOnceAndFallsBackToNoLogin).
constexpr char kWrongLogin[] =
    "<html><body><div class='loginError'>\r\n Dein Login war nicht korrekt </div></body></html>";
// The login answer the tests treat as a successful login.
constexpr char kWelcome[] = "<html><body>Willkommen zur&uuml;ck, ann!</body></html>";

// A watch page; a missing og:title or og:image leaves its meta line out.
std::string watch_page(const std::optional<std::string>& og_title,
                       const std::optional<std::string>& og_image, const std::string& body = "") {
  // Values go in unescaped, so entities such as "&amp;" reach the plug-in as written and the cases
  // check its decoding.
  std::string page = "<html><head>\n";
  if (og_title) page += "<meta property='og:title' content='" + *og_title + "' />\n";
  if (og_image) page += "<meta property='og:image' content='" + *og_image + "' />\n";
  return page + "</head><body>\n" + body + "\n</body></html>";
}

std::string thumbnail(const std::string& name) {
  // Thumbnails live under /thumbs/media/, media files under /media/: the cases expect
  // thumbnail("ab12_3.jpg") to lead to media_file(u"ab12.flv").
  return std::string("http://") + kHost + "/thumbs/media/" + name;
}

std::u16string media_file(const std::u16string& name) {
  return u"http://www.tarvik.example/media/" + name;
}

// The requests of the site as "METHOD target".
std::vector<std::string> requests(const PageSite& site) {
  std::vector<std::string> seen;
  // In arrival order, with the query kept, so the tests can check both the sequence and the exact
  // targets.
  for (const AskedPage& page : site.asked()) seen.push_back(page.method + " " + page.target);
  return seen;
}

// A folder whose plugins/ holds no helper library.
class EmptyPluginFolder {
 public:
  // plugins/ stays empty, so an initSide run here finds no helper library to load.
  EmptyPluginFolder() {
    std::string pattern = (fs::temp_directory_path() / "qv-tarvik-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
    fs::create_directory(fs::path(path) / "plugins");
  }
  ~EmptyPluginFolder() { fs::remove_all(path); }
  std::string path;
};

class TarvikResolutionTest : public ::testing::Test {
 protected:
  std::u16string stream_url(const ResolvingPlugin& tarvik, const std::u16string& url,
                            const std::u16string& known_title = u"Known") {
    auto get_stream_url = tarvik.function<GetStreamURLFn>("GetStreamURL");
    if (!get_stream_url) return u"<no GetStreamURL>";
    // The second argument is always empty; the returned text is copied into a std::u16string right
    // away.
    return get_stream_url(url.c_str(), u"", known_title.c_str());
  }
  // Login data given and a login made due: the next fetch logs in.
  static void make_login_due(const ResolvingPlugin& tarvik, const std::u16string& user = u"ann",
                             const std::u16string& password = u"pw") {
    // A failing ASSERT_TRUE returns from this helper only, and the test goes on with its next
    // statement.
    auto set_login_data = tarvik.function<SetLoginDataFn>("SetLoginData");
    auto log_in = tarvik.function<LogInFn>("LogIn");
    ASSERT_TRUE(set_login_data && log_in);
    EXPECT_EQ(set_login_data(user.c_str(), password.c_str()), 0);
    // LogIn answers 1 here; the tests then see the login carried out by the next page fetch as a
    // POST to the watch page.
    EXPECT_EQ(log_in(), 1);
  }
  // The page answers a GET with page and the login post with login_answer.
  void put_watch(const std::string& path, const std::string& page,
                 const std::string& login_answer = kWelcome) {
    // One handler for both methods, because the plug-in posts its login form to the watch page's
    // own path.
    site.put(kHost, path,
             [page, login_answer](const httplib::Request& request, httplib::Response& response) {
               response.set_content(request.method == "POST" ? login_answer : page,
                                    "text/html; charset=utf-8");
             });
  }

  // Members are built in declaration order, so the route to the site is set before the session and
  // plug-in exist, and they are destroyed before the site.
  PageSite site;
  inet::Handle session = resolution_session();
  ResolvingPlugin tarvik{"tarvik", session.get()};
};

// Both exports must agree: IsURLVideo returns the answer, while IsURLVideoExtern returns 0 and
// writes the answer.
TEST_F(TarvikResolutionTest, AcceptsExactlyItsVideoAddresses) {
  const struct {
    const char16_t* url;
    intptr_t accepted;
  } cases[] = {
      {u"http://www.tarvik.example/watch/ab12", 1},
      {u"HTTP://WWW.TARVIK.EXAMPLE/WATCH/AB12", 1},
      {u"www.tarvik.example/watch/ab12?WLA=1", 1},
      {u"http://tarvik.example/watch/7", 1},
      {u"http://www.tarvik.example/player.php?VID=77", 1},
      {u"http://www.tarvik.example/player.php?a=1&vid=77", 1},
      {u"http://video.kanalwelt.example/anything/at/all", 1},
      {u"http://www.example.org/?from=TV.ABENDPOST.EXAMPLE", 1},
      {u"http://www.tarvik.example/news.php?lpage=1&searchWord=x", 0},
      {u"http://www.tarvik.example/video/101-first.html", 0},
      {u"http://www.tarvik.example/watch", 0},
      {u"http://www.tarvik.example/player.php?VIDEO=77", 0},
      {u"http://www.tarvik.example/player.php?xvid=77", 0},
      {u"http://www.nottarvik.example/watch/ab12", 0},
      {u"http://www.tarvikx.example/watch/ab12", 0},
      {u"http://www.wrenlo.example/watch/ab12", 0},
      {u"", 0},
  };
  // Accepted: any letter case, with or without scheme, the bare domain, player.php with a vid
  // parameter in any case or position, and any address on the two partner hosts. Rejected: other
  // paths, parameters that merely contain "vid", look-alike hosts and the empty string.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
    EXPECT_EQ(tarvik.is_url_video(c.url), c.accepted);
    EXPECT_EQ(tarvik.is_url_video_extern(c.url), std::make_pair(intptr_t{0}, c.accepted));
  }
}

TEST_F(TarvikResolutionTest, MediaFileBesideTheThumbnailAndTheCleanedTitle) {
  const struct {
    const char* what;
    std::optional<std::string> og_title;
    std::optional<std::string> og_image;
    std::u16string expected;
  } cases[] = {
      {"frame 3 under /thumbs/", "Rock &amp; Roll - Tarvik", thumbnail("ab12_3.jpg"),
       media_file(u"ab12.flv") + u"\nRock & Roll"},
      {"the large thumbnail", "Rock - Tarvik", thumbnail("ab12_3.jpg_hq.jpg"),
       media_file(u"ab12.flv") + u"\nRock"},
      {"frame 0", "M&ouml;tley Cr&uuml;e", thumbnail("x_0.jpg"),
       media_file(u"x.flv") + u"\nM\u00f6tley Cr\u00fce"},
      {"frame 5", "It&#039;s", thumbnail("x_5.jpg"), media_file(u"x.flv") + u"\nIt's"},
      {"frame 6 is no frame", "Six", thumbnail("x_6.jpg"), media_file(u"x_6.jpg") + u"\nSix"},
      {"a heading with tabs and line breaks", "  <h1>Live\tin\r\n Berlin</h1>  ",
       thumbnail("h_1.jpg"), media_file(u"h.flv") + u"\nLive in Berlin"},
      {"no og:title keeps the known title", std::nullopt, thumbnail("k_2.jpg"),
       media_file(u"k.flv") + u"\nKnown"},
      {"no og:image", "Still Image - Tarvik", std::nullopt, u"\nStill Image"},
  };
  // Traced: "ab12_3.jpg" loses its frame suffix to give "ab12.flv"; "_3.jpg_hq.jpg" likewise;
  // "x_6.jpg" is kept whole because only frames 0 to 5 are stripped; " - Tarvik" is dropped,
  // entities are decoded, and tags and runs of whitespace collapse into single spaces.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own path, so no earlier page or result can satisfy it.
    const std::string path = "/watch/v" + std::to_string(++n);
    site.put(kHost, path, watch_page(c.og_title, c.og_image));
    const std::u16string url =
        u"http://www.tarvik.example" + std::u16string(path.begin(), path.end());
    EXPECT_EQ(stream_url(tarvik, url), c.expected);
    // The prefill is overwritten: the block holds only the result afterwards.
    EXPECT_EQ(tarvik.movie_flv(url, u"Known", u"prefilled options"), c.expected);
  }
}

TEST_F(TarvikResolutionTest, WhichPageIsFetched) {
  const struct {
    const char16_t* url;
    std::string path;  // put up on www.tarvik.example
    std::string asked;
  } cases[] = {
      {u"www.tarvik.example/watch/w1?WLA=partner", "/watch/w1", "GET /watch/w1"},
      {u"http://video.kanalwelt.example/watch/w2", "/watch/w2", "GET /watch/w2"},
      {u"http://tv.abendpost.example/watch/w3?x=1", "/watch/w3", "GET /watch/w3?x=1"},
      {u"http://www.tarvik.example/player.php?VID=w4", "/player.php", "GET /player.php?VID=w4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    site.put(kHost, c.path, watch_page("Found", thumbnail("f_1.jpg")));
    // Only requests made by this call are checked, and there must be exactly one.
    const size_t before = site.asked().size();
    EXPECT_EQ(tarvik.movie_flv(c.url, u"Known"), media_file(u"f.flv") + u"\nFound");
    const std::vector<AskedPage> asked = site.asked();
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_EQ(asked.back().host, kHost);
    EXPECT_EQ(asked.back().method + " " + asked.back().target, c.asked);
  }
}

TEST_F(TarvikResolutionTest, NothingArrivedKeepsTheKnownTitleAndTheWatchPageOfAVid) {
  // An empty answer counts as nothing received.
  site.put(kHost, "/watch/e1", "");
  // An empty player.php page still yields the watch page built from VID: "VID=e2" gives
  // ".../watch/e2".
  site.put(kHost, "/player.php", "");
  EXPECT_EQ(stream_url(tarvik, u"http://www.tarvik.example/watch/e1"), u"\nKnown");
  EXPECT_EQ(stream_url(tarvik, u"http://www.tarvik.example/player.php?VID=e2"),
            u"http://www.tarvik.example/watch/e2\nKnown");
  // Nobody listens.
  const std::string nowhere = "::127.0.0.1:" + std::to_string(closed_port());
  // Constructed after the site's route, this points the rest of the test at a port nobody listens
  // on.
  ScopedEnv route("QUAVERLY_CONNECT_TO", nowhere.c_str());
  EXPECT_EQ(tarvik.movie_flv(u"http://www.tarvik.example/watch/e3", u"Known"), u"\nKnown");
  // With no known title and nothing received, only the line break is left.
  EXPECT_EQ(tarvik.movie_flv(u"http://www.tarvik.example/watch/e3", u""), u"\n");
}

TEST_F(TarvikResolutionTest, BothRefusalSentencesLockTheVideoInEveryLoginState) {
  const std::string refused = watch_page("Adult - Tarvik", thumbnail("a_3.jpg"),
                                         std::string(kReported) + "<br>" + kAdultsOnly);
  const std::string ordinary = watch_page("Adult - Tarvik", thumbnail("a_3.jpg"));
  const struct {
    const char* state;
    int logins_before;  // calls made with a due login before the checked one
    bool login_due;     // the checked call logs in
  } states[] = {{"not logged in", 0, false}, {"login due", 0, true}, {"logged in", 1, false}};
  // "not logged in" never logs in; "login due" logs in on the checked call; "logged in" spends its
  // login on /watch/ok first, so the checked call runs already logged in.
  for (const auto& state : states) {
    SCOPED_TRACE(state.state);
    // A fresh site and a freshly loaded plug-in per state keep requests and login state from
    // carrying over between states.
    PageSite web;
    ResolvingPlugin fresh("tarvik", session.get());
    if (state.login_due || state.logins_before > 0) make_login_due(fresh);
    if (state.logins_before > 0) {
      web.put(kHost, "/watch/ok", ordinary);
      web.put(kHost, "/iframe.php", ordinary);
      EXPECT_EQ(fresh.movie_flv(u"http://www.tarvik.example/watch/ok"),
                media_file(u"a.flv") + u"\nAdult");
    }
    // The page, and the age confirmation a login is followed by, both refuse.
    web.put(kHost, "/watch/adult",
            [&](const httplib::Request& request, httplib::Response& response) {
              response.set_content(request.method == "POST" ? kWelcome : refused, "text/html");
            });
    web.put(kHost, "/iframe.php", refused);
    // A refusal gives "locked" and ignores the page title, keeping the known one, and the watch
    // page is counted only once in every state.
    EXPECT_EQ(stream_url(fresh, u"http://www.tarvik.example/watch/adult"), u"locked\nKnown");
    EXPECT_EQ(web.count(kHost, "/watch/adult"), 1);
    // One sentence alone refuses nothing.
    web.put(kHost, "/watch/adult", watch_page("Adult - Tarvik", thumbnail("a_3.jpg"), kReported));
    web.put(kHost, "/iframe.php", watch_page("Adult - Tarvik", thumbnail("a_3.jpg"), kReported));
    EXPECT_EQ(stream_url(fresh, u"http://www.tarvik.example/watch/adult"),
              media_file(u"a.flv") + u"\nAdult");
  }
}

TEST_F(TarvikResolutionTest, AWrongLoginLocksOnceAndFallsBackToNoLogin) {
  make_login_due(tarvik, u"J\u00f6rg", u"s3cret");
  put_watch("/watch/w9", watch_page("Nine - Tarvik", thumbnail("w9_1.jpg")), kWrongLogin);
  // The wrong-login answer locks this call; the query is dropped from the POST but kept on the
  // GET.
  EXPECT_EQ(stream_url(tarvik, u"http://www.tarvik.example/watch/w9?x=1"), u"locked\nKnown");
  const std::vector<AskedPage> asked = site.asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].host, kHost);
  EXPECT_EQ(asked[0].target, "/watch/w9");
  // The form goes in the 8-bit code page, the login data as they are.
  EXPECT_EQ(asked[0].body,
            "mv_login_box=login_user&action=login_user&response=&function=&login_username=J\xf6rg"
            "&login_password=s3cret&login_save=no&submit=login");
  // The page is opened once without login.
  EXPECT_EQ(asked[1].method + " " + asked[1].target, "GET /watch/w9?x=1");

  // Logged out now: the next call fetches the page, no post.
  EXPECT_EQ(stream_url(tarvik, u"http://www.tarvik.example/watch/w9"),
            media_file(u"w9.flv") + u"\nNine");
  // The second call sends no POST, so the failed login was dropped rather than retried.
  EXPECT_EQ(requests(site),
            (std::vector<std::string>{"POST /watch/w9", "GET /watch/w9?x=1", "GET /watch/w9"}));
}

TEST_F(TarvikResolutionTest, ALoginThatSucceedsOnARetryIsFollowedByTheAgeConfirmation) {
  make_login_due(tarvik);
  std::atomic<int> posts{0};
  site.put(kHost, "/watch/r1", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "POST") {
      // Posts 1 and 2 get an empty answer and post 3 gets kWelcome, so the login succeeds on its
      // third try.
      response.set_content(++posts < 3 ? "" : kWelcome, "text/html");
    } else {
      response.set_content(watch_page("Page - Tarvik", thumbnail("page_1.jpg"), kConfirmButton),
                           "text/html; charset=utf-8");
    }
  });
  // What the confirmation answers is what is read.
  site.put(kHost, "/iframe.php", watch_page("Confirmed - Tarvik", thumbnail("r1_2.jpg")));
  EXPECT_EQ(tarvik.movie_flv(u"http://www.tarvik.example/watch/r1", u"Known"),
            media_file(u"r1.flv") + u"\nConfirmed");
  // After the successful login the watch page is not fetched; the age confirmation follows at once
  // and its answer gives the result.
  EXPECT_EQ(requests(site),
            (std::vector<std::string>{"POST /watch/r1", "POST /watch/r1", "POST /watch/r1",
                                      std::string("GET ") + kAdultAccept}));

  // Logged in: the page asks for the confirmation, so it follows.
  EXPECT_EQ(tarvik.movie_flv(u"http://www.tarvik.example/watch/r1", u"Known"),
            media_file(u"r1.flv") + u"\nConfirmed");
  // A page without the confirmation button is read itself.
  site.put(kHost, "/watch/r2", watch_page("Plain - Tarvik", thumbnail("r2_0.jpg")));
  EXPECT_EQ(tarvik.movie_flv(u"http://www.tarvik.example/watch/r2", u"Known"),
            media_file(u"r2.flv") + u"\nPlain");
  const std::vector<std::string> seen = requests(site);
  // The first call's four requests are skipped so only the later calls are checked.
  EXPECT_EQ(std::vector<std::string>(seen.begin() + 4, seen.end()),
            (std::vector<std::string>{"GET /watch/r1", std::string("GET ") + kAdultAccept,
                                      "GET /watch/r2"}));
}

TEST_F(TarvikResolutionTest, ALoginPostThatNeverAnswersIsSentTwentyOneTimes) {
  make_login_due(tarvik);
  site.put(kHost, "/watch/n1", "");
  EXPECT_EQ(stream_url(tarvik, u"http://www.tarvik.example/watch/n1"), u"\nKnown");
  // Every empty answer to the login post brings another post, 21 in all, and no GET follows.
  EXPECT_EQ(site.count(kHost, "/watch/n1"), 21);
  for (const AskedPage& page : site.asked()) EXPECT_EQ(page.method, "POST");
  // With a "VID=" address the result is its watch page.
  EXPECT_EQ(stream_url(tarvik, u"http://www.tarvik.example/player.php?VID=n1"),
            u"http://www.tarvik.example/watch/n1\nKnown");
  // The VID address posts to the watch page it builds from the id, adding 21 more.
  EXPECT_EQ(site.count(kHost, "/watch/n1"), 42);
}

TEST_F(TarvikResolutionTest, ALoginPostThatTimesOutIsNotRepeated) {
  // A session that gives up on a silent site after a moment.
  inet::Handle impatient = inet::open(u"QuaverlyTest/1.0", inet::kDirect);
  ASSERT_TRUE(impatient);
  qinet_set_timeouts(impatient.get(), 2000, 300);
  ResolvingPlugin tarvik_in_a_hurry("tarvik", impatient.get());
  make_login_due(tarvik_in_a_hurry);
  site.put(kHost, "/watch/t1", [](const httplib::Request&, httplib::Response& response) {
    // The answer is held back so the impatient session gives up first; unlike an empty answer, a
    // timed-out post is not sent again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    response.set_content(kWelcome, "text/html");
  });
  EXPECT_EQ(stream_url(tarvik_in_a_hurry, u"http://www.tarvik.example/watch/t1"), u"\nKnown");
  EXPECT_EQ(site.count(kHost, "/watch/t1"), 1);
}

TEST_F(TarvikResolutionTest, WithoutTheLoginLibraryADueLoginFetchesNothing) {
  EmptyPluginFolder folder;
  ResolvingPlugin without_login("tarvik", session.get(), folder.path);
  make_login_due(without_login);
  put_watch("/watch/l1", watch_page("Page - Tarvik", thumbnail("l1_1.jpg")));
  // With the login library missing, a due login leaves the known title and sends no request at
  // all.
  EXPECT_EQ(stream_url(without_login, u"http://www.tarvik.example/watch/l1"), u"\nKnown");
  EXPECT_TRUE(site.asked().empty());
}

// The name comes from the name='title' meta, not og:title; the description, the tags and the row
// values come from the table.
const char kInfoPage[] =
    "<html><head>\n"
    "<meta property='og:title' content='Og Title - Tarvik' />\n"
    "<meta name='title' content='Salt &amp;\tPepper - Tarvik' />\n"
    "<meta property='og:image' content='http://www.tarvik.example/thumbs/media/i1_3.jpg' />\n"
    "<link rel='image_src' href='http://www.tarvik.example/thumbs/media/i1_3.jpg' />\n"
    "</head><body><table>\n"
    "<tr><td>Eingestellt am: </td><td>12.03.2009</td></tr>\n"
    "<tr><td>Eingestellt von: </td><td><a href='/user/nina' title=''>nina</a></td></tr>\n"
    "<tr><td>Beschreibung: </td><td>Live &amp; laut\r\nin K&ouml;ln</td></tr>\n"
    "<tr><td>Stichw\xc3\xb6rter: </td><td>"
    "<a href='/tag/rock'><img src='/img/m_tag.gif' class='ico' alt=''/>rock</a> "
    "<a href='/tag/live'><img src='/img/m_tag.gif' class='ico' alt=''/>live</a> "
    "<a href='/tag/k%C3%B6ln'><img src='/img/m_tag.gif' class='ico' alt=''/>k\xc3\xb6ln</a>"
    "</td></tr>\n"
    "</table></body></html>";

using Fields = std::vector<std::pair<std::u16string, std::u16string>>;

// Keys always in this order; the description's line break is removed without a space ("lautin"),
// while entities are decoded and tags are joined with ", ".
Fields info_page_fields() {
  return {{u"name", u"Salt & Pepper"},
          {u"description", u"Live & lautin K\u00f6ln"},
          {u"tags", u"rock, live, k\u00f6ln"},
          {u"user", u"nina"},
          {u"uploadedtime", u"12.03.2009"},
          {u"rating", u""},
          {u"previewurl", u"http://www.tarvik.example/thumbs/media/i1_3.jpg"}};
}

TEST_F(TarvikResolutionTest, VideoInfosReadTheRowsOfThePage) {
  site.put(kHost, "/watch/i1", kInfoPage);
  // The WLA query is dropped and the prefilled "old" is replaced.
  EXPECT_EQ(info_fields(tarvik.video_infos(u"www.tarvik.example/watch/i1?WLA=x", u"old")),
            info_page_fields());
  // A page without the rows gives every key with an empty value.
  site.put(kHost, "/watch/i2", "<html><body>nichts</body></html>");
  // A page without the rows and an empty answer both give all seven keys with empty values.
  const Fields empty = {{u"name", u""},      {u"description", u""},  {u"tags", u""},
                        {u"user", u""},      {u"uploadedtime", u""}, {u"rating", u""},
                        {u"previewurl", u""}};
  EXPECT_EQ(info_fields(tarvik.video_infos(u"http://www.tarvik.example/watch/i2")), empty);
  site.put(kHost, "/watch/i3", "");
  EXPECT_EQ(info_fields(tarvik.video_infos(u"http://www.tarvik.example/watch/i3", u"old")), empty);
}

TEST_F(TarvikResolutionTest, VideoInfosLogInAndReadTheAgeConfirmation) {
  make_login_due(tarvik);
  put_watch("/watch/i1", "<html><body>not this one</body></html>");
  site.put(kHost, "/iframe.php", kInfoPage);
  EXPECT_EQ(info_fields(tarvik.video_infos(u"http://www.tarvik.example/watch/i1")),
            info_page_fields());
  // Logged in, the info is read from the age confirmation; the watch page gets only the login POST
  // and no GET.
  EXPECT_EQ(requests(site),
            (std::vector<std::string>{"POST /watch/i1", std::string("GET ") + kAdultAccept}));
}

}  // namespace
}  // namespace qv::plugin::testing
