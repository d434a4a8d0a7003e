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

#include "central/central_server.h"
#include "platform/text/encoding.h"
#include "tests/support/sandbox_web.h"
#include "tests/ui/desktop/session/song_session.h"

namespace qv::ui::test {
namespace {

constexpr char kSearchTitle[] = "Quaverly - Search";
constexpr char kPlayerTitle[] = "Quaverly";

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
    ASSERT_TRUE(install_song_folders(session, agent_delay_ms));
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
  void open_first_song(const std::string& query, const std::string& last_row = "row 0") {
    ASSERT_TRUE(session.launch());
    ASSERT_FALSE(session.wait_for("search-window painted").empty());
    const XWindow search = session.display().viewable_window(kSearchTitle);
    ASSERT_TRUE(session.click(search.x + static_cast<int>(100 * scale),
                              search.y + static_cast<int>(20 * scale)));
    ASSERT_TRUE(session.type(query));
    ASSERT_FALSE(session.wait_for(last_row).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(double_click_first_row(session, scale));
  }
  void click_page(PagePoint at) { ASSERT_TRUE(test::click_page(session, at, scale)); }
  // Waits until the browser has shown the page at url, then a moment for it to be drawn.
  void wait_shown(const std::string& url, size_t skip = 0) {
    ASSERT_FALSE(session.wait_for("browser loaded " + url, std::chrono::seconds(30), skip).empty())
        << url;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  size_t central_requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return count_of(central_log, " request port=versions ");
  }

  double scale = 1;  // device pixels per window pixel
  int agent_delay_ms = 400;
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
  // What the agent told of its work on its way to the top result, in the loading page's frame.
  const std::string progress = page_text(fetch_page("/?progress=1"));
  EXPECT_TRUE(std::regex_search(progress, std::regex("[0-4] of 4 sites searched · [1-9][0-9]* "
                                                     "candidates? checked")))
      << progress;
  wait_shown("http://127.0.0.1:3050/?topresult=1");
  EXPECT_FALSE(session.screenshot("song-top-result").empty());

  wait_shown("http://127.0.0.1:3050/?songinfo=1");
  EXPECT_FALSE(session.screenshot("song-version-list").empty());
  // The central server got the same versions from the agent.
  const std::vector<central::Version> versions =
      store.versions(u"The Lanterns", u"Paper Moon Parade", 99);
  ASSERT_GE(versions.size(), 2u);
  const std::string list = page_text(fetch_page("/?songinfo=1"));
  EXPECT_NE(list.find("href=\"/?play=1\""), std::string::npos) << list;
  EXPECT_EQ(count_of(list, "<a class=\"version"), versions.size());
  // The top result is one of the versions, marked; each has its whole title, site and length.
  EXPECT_EQ(count_of(list, "<a class=\"version top"), 1u) << list;
  EXPECT_TRUE(std::regex_search(
      list, std::regex("<span class=\"vtitle\">The Lanterns - Paper Moon Parade \\(Official "
                       "Video\\)</span><span class=\"vinfo\"><span class=\"vmark\">Top result"
                       "</span><span class=\"vsite\">[A-Z][a-z]+</span><span class=\"vtime\">"
                       "03:55</span>")))
      << list;

  // The second version of the list, "?play=2", from the keyboard: the page's links in order are
  // the back button, the cover, "Quaverly", "Play video", "Buy song", and the versions.
  ASSERT_TRUE(session.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"}));
  ASSERT_TRUE(wait_for_web_browser(session, 1));
  click_page(kPlayVideoButton);
  ASSERT_TRUE(wait_for_web_browser(session, 2));
  // The central server lists the agent's top result first (the desktop opens version 1 of its
  // answer as the top result); "?play=2" opened another of the song's versions.
  EXPECT_EQ(text::utf16_to_utf8(versions[0].page_url), top);
  const std::vector<std::string> opened = web_browser_addresses(session);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], top);
  EXPECT_NE(opened[0], top);
  EXPECT_TRUE(std::any_of(versions.begin(), versions.end(), [&opened](const central::Version& v) {
    return text::utf16_to_utf8(v.page_url) == opened[0];
  })) << opened[0];

  // Back to the list and the same song again: no second agent, no second question.
  click_page(kBackButton);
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
  EXPECT_EQ(count_of(page_text(known), "<a class=\"version"), answered);
  ASSERT_FALSE(session.wait_for("message SONG 1 ignored", std::chrono::seconds(30)).empty());
  EXPECT_FALSE(session.wait_for("message INFO 1 not stored").empty());
  EXPECT_EQ(fetch_page("/?songinfo=1"), known);
  EXPECT_EQ(agent_starts(session), (std::vector<std::string>{"1", "1"}));
}

// Versions the central server knows, told apart on the page: titles that share their first 30
// characters, an audio upload, Cyrillic and CJK titles, quotes and markup, each with its site
// and length.
TEST_F(OpenSongTest, TheCentralServersVersionsShowWholeWithSiteAndLengthAndOpenByNumber) {
  ASSERT_TRUE(store.add(
      {u"the lanterns  cold harbour",
       u"The Lanterns",
       u"Cold Harbour",
       {{u"The Lanterns - Cold Harbour (Official Video)", u"http://www.wrenlo.example/v/lt02v1wr",
         260},
        {u"The Lanterns - Cold Harbour (Audio)", u"http://www.lunbi.example/videos/lt02v2lu/", 257},
        {u"Мира Волкова - Холодная гавань (кавер на The Lanterns, живое выступление)",
         u"http://www.corvan.example/play/lt02v9co", 75},
        {u"冷たい港 - ザ・ランタンズ (日本語字幕付き)", u"http://www.pelvar.example/clip/lt02v8pe", 251},
        {u"Cold \"Harbour\" <Demo>", u"http://www.osprel.example/watch/lt02v1os/", 3605}}}));
  open_first_song("cold harbour");
  ASSERT_FALSE(session.wait_for("central versions 1 5").empty());
  wait_shown("http://127.0.0.1:3050/?songinfo=1");
  EXPECT_FALSE(session.screenshot("song-version-list-known").empty());
  const std::string reply = fetch_page("/?songinfo=1");
  const std::string list = page_text(reply);
  for (const char* item : {
           "<a class=\"version top\" href=\"/?play=1\" title=\"The Lanterns - "
           "Cold Harbour (Official Video)\"><span class=\"vtitle\">The Lanterns - Cold Harbour "
           "(Official Video)</span><span class=\"vinfo\"><span class=\"vmark\">Top result</span>"
           "<span class=\"vsite\">Wrenlo</span><span class=\"vtime\">04:20</span>",
           "<a class=\"version audio\" href=\"/?play=2\" title=\"The Lanterns "
           "- Cold Harbour (Audio)\"><span class=\"vtitle\">The Lanterns - Cold Harbour (Audio)"
           "</span><span class=\"vinfo\"><span class=\"vmark\">Top result</span><span "
           "class=\"vsite\">Lunbi</span><span class=\"vtime\">04:17</span>",
           "<span class=\"vtitle\">Мира Волкова - Холодная гавань (кавер на The Lanterns, живое "
           "выступление)</span><span class=\"vinfo\"><span class=\"vmark\">Top result</span>"
           "<span class=\"vsite\">Corvan</span><span class=\"vtime\">01:15</span>",
           "<span class=\"vtitle\">冷たい港 - ザ・ランタンズ (日本語字幕付き)</span>",
           "<span class=\"vtitle\">Cold \u201CHarbour\u201C &lt;Demo&gt;</span><span "
           "class=\"vinfo\"><span class=\"vmark\">Top result</span><span class=\"vsite\">Osprel"
           "</span><span class=\"vtime\">60:05</span>",
       }) {
    EXPECT_NE(list.find(item), std::string::npos) << item << "\n" << list;
  }
  EXPECT_NE(list.find("<span id=\"topsite\">Wrenlo</span>"), std::string::npos);
  // The second version from the keyboard: back, cover, "Quaverly", "Play video", "Buy song",
  // then the versions.
  ASSERT_TRUE(session.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"}));
  ASSERT_TRUE(wait_for_web_browser(session, 1));
  EXPECT_EQ(web_browser_addresses(session),
            std::vector<std::string>{"http://www.lunbi.example/videos/lt02v2lu/"});
  // The list scrolls within the page, its header stays.
  ASSERT_TRUE(session.keys({"Tab", "Tab", "Tab"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(session.screenshot("song-version-list-scrolled").empty());
  // The page's own menu on a version: the video's address to copy, or to open, and nothing else.
  const XWindow player = session.display().viewable_window(kPlayerTitle);
  ASSERT_TRUE(session.click(player.x + 7 + 100, player.y + 7 + 150, 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(session.screenshot("page-context-menu").empty());
  ASSERT_TRUE(session.keys({"Escape"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The agent ran all the same; what it sends changes nothing now.
  ASSERT_FALSE(session.wait_for("message SONG 1 ignored", std::chrono::seconds(30)).empty());
  EXPECT_EQ(fetch_page("/?songinfo=1"), reply);
}

// An agent that starts late enough for the user to go back before it answers.
class SlowAgentTest : public OpenSongTest {
 protected:
  SlowAgentTest() { agent_delay_ms = 1500; }
};

// Going back while a song loads sticks: its answers fill its entry, the list stays in front,
// and a double click on another song opens that one at the first try.
TEST_F(SlowAgentTest, BackWhileASongLoadsSticks) {
  open_first_song("lanterns", "row 3");
  wait_shown("http://127.0.0.1:3050/?loadsong=1");
  click_page(kBackButton);
  ASSERT_FALSE(session.wait_for("back").empty());
  const size_t shown = session.count("browser shown");
  // The agent's answers come, and change nothing on screen.
  ASSERT_FALSE(session.wait_for("message INFO 1 top result", std::chrono::seconds(30)).empty());
  ASSERT_FALSE(session.wait_for("message SONG 1 ", std::chrono::seconds(30)).empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(session.count("browser shown"), shown);
  EXPECT_EQ(session.count("navigate http"), 1u);
  EXPECT_FALSE(session.screenshot("song-back-sticks").empty());

  ASSERT_TRUE(double_click_row(session, 1));
  EXPECT_EQ(session.wait_for("open ", std::chrono::seconds(5), 1), "open 2");
  wait_shown("http://127.0.0.1:3050/?loadsong=2");
  click_page(kBackButton);
  ASSERT_FALSE(session.wait_for("back", std::chrono::seconds(5), 1).empty());
  ASSERT_TRUE(double_click_first_row(session));
  wait_shown("http://127.0.0.1:3050/?songinfo=1");
  EXPECT_EQ(agent_starts(session), (std::vector<std::string>{"1", "2"}));
}

// Stop on the loading page ends the agent before it has found anything: the page says so, and
// nothing the agent would have sent comes.
TEST_F(SlowAgentTest, StopOnTheLoadingPageEndsTheAgent) {
  open_first_song("paper moon");
  wait_shown("http://127.0.0.1:3050/?loadsong=1");
  EXPECT_FALSE(session.screenshot("song-loading-stop").empty());
  // The page's Stop button, under the progress line.
  click_page({118, 232});
  ASSERT_FALSE(session.wait_for("stopped 1", std::chrono::seconds(5)).empty());
  ASSERT_FALSE(session.wait_for("page 4 entry 1", std::chrono::seconds(10)).empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(session.screenshot("song-stopped").empty());
  const std::string page = page_text(fetch_page("/?loadsong=1"));
  EXPECT_NE(page.find("The search was stopped before a video was found."), std::string::npos)
      << page;
  // The agent (started 1.5 s after the open) is gone: nothing of it arrives.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(session.count("message INFO"), 0u);
  EXPECT_EQ(agent_starts(session), std::vector<std::string>{"1"});
}

// At twice the pixels: the windows where they belong, no keystroke lost, the song window stays
// on the first double click, the menu opens under its button, and the song's pages.
TEST_F(OpenSongTest, AtTwiceThePixelsTheSameFlowWorks) {
  session.stop();
  scale = 2;
  DesktopSession big{sandbox.catalog()};
  ASSERT_TRUE(big.start(2048, 1536));
  ASSERT_TRUE(install_song_folders(big, 400));
  big.set_environment("QUAVERLY_CONNECT_TO=" + central.connect_to() + "," + sandbox.connect_to());
  big.set_environment("QT_SCALE_FACTOR=2");
  ASSERT_TRUE(big.launch());
  struct ShowTrace {
    DesktopSession& session;
    ~ShowTrace() {
      if (!::testing::Test::HasFailure()) return;
      for (const std::string& line : session.trace_lines()) std::printf("big: %s\n", line.c_str());
    }
  } show_trace{big};
  ASSERT_FALSE(big.wait_for("search-window painted").empty());
  const XWindow search = big.display().viewable_window(kSearchTitle);
  EXPECT_EQ(search.width, 500);
  EXPECT_EQ(search.height, 80);
  EXPECT_EQ(search.x, (2048 - 500) / 2);
  // The menu under its button.
  ASSERT_TRUE(big.click(search.x + 226 * 2, search.y + 19 * 2));
  ASSERT_FALSE(big.wait_for("menu 1").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(big.screenshot("scale2-menu-1").empty());
  ASSERT_TRUE(big.keys({"Escape"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  ASSERT_TRUE(big.click(search.x + 200, search.y + 40));
  ASSERT_TRUE(big.type("paper moon", 30));
  ASSERT_FALSE(big.wait_for("row 0").empty());
  EXPECT_FALSE(big.wait_for("search track ").empty());
  const std::vector<std::string> events = big.events();
  EXPECT_NE(std::find_if(events.begin(), events.end(),
                         [](const std::string& e) {
                           return e.rfind("search track ", 0) == 0 &&
                                  e.ends_with(" paper moon");
                         }),
            events.end());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(big.screenshot("scale2-song-list").empty());
  const XWindow player = big.display().viewable_window(kPlayerTitle);
  EXPECT_EQ(player.width, 500);
  EXPECT_EQ(player.y, search.y - 600);

  const size_t hidden = big.count("player hidden");
  ASSERT_TRUE(double_click_first_row(big, 2));
  // The loading page is asked for (at this size a busy machine may draw the top result first).
  ASSERT_FALSE(big.wait_for("page 1 entry 1", std::chrono::seconds(30)).empty());
  EXPECT_EQ(big.count("player hidden"), hidden);  // it did not vanish
  ASSERT_FALSE(big.wait_for("browser loaded http://127.0.0.1:3050/?songinfo=1",
                            std::chrono::seconds(30)).empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(big.display().viewable_window(kPlayerTitle).id, 0u);
  EXPECT_FALSE(big.screenshot("scale2-song-version-list").empty());
  big.stop();
}

}  // namespace
}  // namespace qv::ui::test
