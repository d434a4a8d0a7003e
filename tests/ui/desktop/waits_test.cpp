// Every wait ends: a Last.fm that takes the connection and never answers ends in the "cannot be
// reached" message after 10 s; an agent that cannot start has its own page; a web browser that
// does not start is told in the page.
#include "tests/ui/desktop/access_fixture.h"

namespace qv::ui::test {
namespace {

TEST_F(AccessTest, AStalledLastFmEndsAfterTenSeconds) {
  const XWindow window = launch();
  session.set_lastfm_stalled(true);
  ASSERT_TRUE(session.click(window.x + 100, window.y + 20));
  ASSERT_TRUE(session.type("lanterns"));
  ASSERT_FALSE(session.wait_for("list message Last.fm cannot be reached", 30s).empty());
  const long long asked = session.time_of("search track");
  const long long told = session.time_of("list message Last.fm cannot be reached");
  // The last letter's search waits 200 ms before it asks, then 10 s for an answer.
  EXPECT_GE(told - asked, 9500);
  EXPECT_LE(told - asked, 16000);
  // One page asked, not the three of a search.
  EXPECT_EQ(session.requests_with("method=track.search").size(), 1u);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("list-lastfm-stalled").empty());
  session.set_lastfm_stalled(false);
}

TEST_F(AccessTest, AnAgentThatCannotStartAndABrowserThatFailsAreTold) {
  ASSERT_TRUE(install_song_folders(session, 0, false));
  // No agent at all in the data folder (the program links it at start: take the link away
  // afterwards), and a web browser that finds no browser.
  const std::string bin =
      std::filesystem::path(session.data_home()).parent_path().parent_path().string() + "/bin/";
  write_file(bin + "xdg-open",
             "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/../web-browser.log\"\n"
             "exit 3\n");
  const XWindow window = launch();
  std::filesystem::remove(session.data_folder() + "trawlex");
  search(window, "paper");
  ASSERT_TRUE(double_click_first_row(session));
  ASSERT_FALSE(session.wait_for("agent not started 1").empty());
  ASSERT_FALSE(session.wait_for("page 5 entry 1", 10s).empty());
  ASSERT_FALSE(session.wait_for("browser shown", 10s).empty());
  std::this_thread::sleep_for(500ms);
  const XWindow player = session.display().viewable_window(kPlayerTitle);
  EXPECT_FALSE(session.screenshot("page-agent-failed", player).empty());
  const std::string page = page_text(fetch_page("/?loadsong=1"));
  EXPECT_NE(page.find("The video finder could not be started: No such file or directory"),
            std::string::npos)
      << page;

  // The page's "Quaverly" button: the web browser does not start, and the page says so.
  ASSERT_TRUE(click_page(session, {170, 62}));
  ASSERT_FALSE(session.wait_for("web-browser failed", 10s).empty());
  ASSERT_FALSE(session.wait_for("page 5 entry 1", 10s, 1).empty());
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(session.screenshot("page-web-browser-failed", player).empty());
  EXPECT_EQ(session.wait_for("web-browser failed"), "web-browser failed no web browser was found");
}

}  // namespace
}  // namespace qv::ui::test
