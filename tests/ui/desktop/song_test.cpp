// Opening songs in the real program under Xvfb, with the real trawlex and its plug-ins against
// the sandbox web, and the central server stand-in, all on 127.0.0.1: the loading, top-result
// and version-list pages (screenshots in the build's screenshots folder), the pages' buttons
// through a stand-in for the default web browser, a second open, and the central server's
// versions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <thread>

#include "outside/central/central_server.h"
#include "platform/text/encoding.h"
#include "tests/support/sandbox_web.h"
#include "tests/ui/desktop/song_session.h"

namespace qv::ui::test {
namespace {

constexpr char kSearchTitle[] = "Quaverly - Search";
constexpr char kPlayerTitle[] = "Quaverly";


// The upload (video id without its site letters) of the catalog's labelled right video of a
// song: the video a person wants for it.
std::string right_upload(const web::Catalog& catalog, const std::string& song_id) {
  for (const web::Video& video : catalog.videos) {
    if (video.right && catalog.songs[video.song].id == song_id) return video.upload;
  }
  return {};
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class OpenSongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sandbox.ok());
    ASSERT_TRUE(port_is_free(3050)) << "another program's page server holds 127.0.0.1:3050";
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(central.start(0, 0));
    // The agent waits a moment before it starts, so that the loading page is seen for sure.
    ASSERT_TRUE(install_song_folders(session, 400));
    session.set_environment("QUAVERLY_CONNECT_TO=" + central.connect_to() + "," +
                            sandbox.connect_to());
  }
  void TearDown() override {
    session.stop();
    central.stop();
    if (!HasFailure() && !std::getenv("QUAVERLY_SHOW_TRACE")) return;
    for (const std::string& line : session.trace_lines()) std::printf("trace: %s\n", line.c_str());
  }

  // Starts the program, searches for query and double-clicks the first row.
  void open_first_song(const std::string& query) {
    ASSERT_TRUE(session.launch());
    ASSERT_FALSE(session.wait_for("search-window painted").empty());
    const XWindow search = session.display().viewable_window(kSearchTitle);
    ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
    ASSERT_TRUE(session.type(query));
    ASSERT_FALSE(session.wait_for("row 0").empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(double_click_first_row(session));
  }
  // Clicks at x, y of the page in the browser (which sits at 7, 7 in the player window).
  void click_page(int x, int y) {
    const XWindow player = session.display().viewable_window(kPlayerTitle);
    ASSERT_TRUE(session.click(player.x + 7 + x, player.y + 7 + y));
  }
  // Waits until the browser has shown the page at url, then a moment for it to be drawn.
  void wait_shown(const std::string& url, size_t skip = 0) {
    ASSERT_FALSE(session.wait_for("browser loaded " + url, std::chrono::seconds(30), skip).empty())
        << url;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  size_t central_requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return count_of(central_log, "GET /?getversions=8&");
  }

  qv::test::SandboxWeb sandbox;
  DesktopSession session{sandbox.catalog()};
  std::mutex mutex;
  std::string central_log;
  central::SongStore store;
  central::CentralServer central{store, [this](const std::string& line) {
                                   std::lock_guard<std::mutex> lock(mutex);
                                   central_log += line + "\n";
                                 }};
};

TEST_F(OpenSongTest, ASongShowsItsLoadingTopResultAndVersionPagesAndIsKnownAtTheNextStart) {
  open_first_song("paper moon");
  wait_shown("http://127.0.0.1:3050/?loadsong=1");
  EXPECT_EQ(session.count("message INFO"), 0u) << "the loading page was overtaken";
  EXPECT_FALSE(session.screenshot("song-loading").empty());

  // The top result: the song's labelled right video, on whichever site.
  const std::string right = right_upload(sandbox.catalog(), "lt01");
  ASSERT_FALSE(right.empty());
  const std::string info = session.wait_for("message INFO 1 top result ");
  EXPECT_TRUE(std::regex_search(info, std::regex(right + "[a-z]{2}/?$"))) << info << " " << right;
  const std::string top = info.substr(std::string("message INFO 1 top result ").size());
  wait_shown("http://127.0.0.1:3050/?topresult=1");
  EXPECT_FALSE(session.screenshot("song-top-result").empty());

  wait_shown("http://127.0.0.1:3050/?songinfo=1");
  EXPECT_FALSE(session.screenshot("song-version-list").empty());
  // The central server got the same versions from the agent.
  const std::vector<central::Version> versions =
      store.versions(u"The Lanterns", u"Paper Moon Parade", 99);
  ASSERT_GE(versions.size(), 2u);
  const std::string list = page_text(fetch_page("/?songinfo=1"));
  EXPECT_NE(
      list.find("style=\"top: 120px\"><a class=\"button\" href=\"http://127.0.0.1:3050/?play=1\""),
      std::string::npos)
      << list;
  EXPECT_EQ(count_of(list, "<div class=\"version\""), versions.size());
  EXPECT_NE(list.find(">The Lanterns - Paper Mo...</a> - 03:5"), std::string::npos);

  click_page(80 + 30, 89 + 9);  // "Play Video"
  ASSERT_TRUE(wait_for_web_browser(session, 1));
  click_page(5 + 40, 150 + 9);  // the second version: "?play=2"
  ASSERT_TRUE(wait_for_web_browser(session, 2));
  // The central server lists the agent's top result first (the desktop opens version 1 of its
  // answer as the top result); the second button opened another of the song's versions.
  EXPECT_EQ(text::utf16_to_utf8(versions[0].page_url), top);
  const std::vector<std::string> opened = web_browser_addresses(session);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], top);
  EXPECT_NE(opened[1], top);
  EXPECT_TRUE(std::any_of(versions.begin(), versions.end(), [&opened](const central::Version& v) {
    return text::utf16_to_utf8(v.page_url) == opened[1];
  })) << opened[1];

  // Back to the list and the same song again: no second agent, no second question.
  click_page(2 + 12, 3 + 12);
  ASSERT_FALSE(session.wait_for("back").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(double_click_first_row(session));
  wait_shown("http://127.0.0.1:3050/?songinfo=1", 1);
  EXPECT_EQ(agent_starts(session), std::vector<std::string>{"1"});
  EXPECT_EQ(central_requests(), 1u);

  // The next start: the central server knows the song, its versions make the list final, and
  // the agent's messages change nothing.
  session.stop();
  open_first_song("paper moon");
  // The program asks for 8: a song the agent found more versions of is answered with 8.
  const size_t answered = std::min<size_t>(versions.size(), 8);
  ASSERT_FALSE(session.wait_for("central versions 1 " + std::to_string(answered)).empty());
  wait_shown("http://127.0.0.1:3050/?songinfo=1");
  const std::string known = fetch_page("/?songinfo=1");
  EXPECT_EQ(count_of(page_text(known), "<div class=\"version\""), answered);
  ASSERT_FALSE(session.wait_for("message SONG 1 ignored", std::chrono::seconds(30)).empty());
  EXPECT_FALSE(session.wait_for("message INFO 1 not stored").empty());
  EXPECT_EQ(fetch_page("/?songinfo=1"), known);
  EXPECT_EQ(agent_starts(session), (std::vector<std::string>{"1", "1"}));
}

TEST_F(OpenSongTest, TheCentralServersVersionsShowInTheListsLayoutAndOpenByNumber) {
  ASSERT_TRUE(store.add(
      {u"the lanterns  cold harbour",
       u"The Lanterns",
       u"Cold Harbour",
       {{u"Cold Harbour (Lyrics) HQ!", u"http://www.wrenlo.example/v/lt02v6wr", 258},
        {u"Cold Harbour - Live at Sea", u"http://www.lunbi.example/videos/lt02v2lu/", 75},
        {u"Cold \"Harbour\" <Demo>", u"http://www.osprel.example/watch/lt02v1os/", 3605}}}));
  open_first_song("cold harbour");
  ASSERT_FALSE(session.wait_for("central versions 1 3").empty());
  wait_shown("http://127.0.0.1:3050/?songinfo=1");
  EXPECT_FALSE(session.screenshot("song-version-list-known").empty());
  const std::string reply = fetch_page("/?songinfo=1");
  const std::string list = page_text(reply);
  for (const char* item : {
           "style=\"top: 120px\"><a class=\"button\" href=\"http://127.0.0.1:3050/?play=1\" "
           "title=\"Cold Harbour (Lyrics) HQ!\">Cold Harbour (Lyrics) HQ!</a> - 04:18",
           "style=\"top: 150px\"><a class=\"button\" href=\"http://127.0.0.1:3050/?play=2\" "
           "title=\"Cold Harbour - Live at Sea\">Cold Harbour - Live at ...</a> - 01:15",
           "style=\"top: 180px\"><a class=\"button\" href=\"http://127.0.0.1:3050/?play=3\" "
           "title=\"Cold \u201CHarbour\u201C &lt;Demo&gt;\">Cold \u201CHarbour\u201C "
           "&lt;Demo&gt;</a> - "
           "60:05",
       }) {
    EXPECT_NE(list.find(item), std::string::npos) << item << "\n" << list;
  }
  click_page(5 + 40, 150 + 9);  // "?play=2"
  ASSERT_TRUE(wait_for_web_browser(session, 1));
  EXPECT_EQ(web_browser_addresses(session),
            std::vector<std::string>{"http://www.lunbi.example/videos/lt02v2lu/"});
  // The agent ran all the same; what it sends changes nothing now.
  ASSERT_FALSE(session.wait_for("message SONG 1 ignored", std::chrono::seconds(30)).empty());
  EXPECT_EQ(fetch_page("/?songinfo=1"), reply);
}

}  // namespace
}  // namespace qv::ui::test
