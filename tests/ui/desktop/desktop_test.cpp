// The real program under Xvfb, driven through its own windows with xdotool, against the
// sandbox's Last.fm API on 127.0.0.1. Screenshots of the windows and menus go to the build's
// screenshots folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/ui/desktop/session/desktop_session.h"
#include "tests/ui/desktop/session/song_session.h"
#include "ui/core/settings/autostart.h"
#include "ui/core/settings/settings_file.h"

namespace qv::ui::test {
namespace {

constexpr char kSearchTitle[] = "Quaverly - Search";
constexpr char kPlayerTitle[] = "Quaverly";

// Covers go by catalog place: PNG, JPEG, PNG, JPEG, broken, none, and again.
web::Catalog catalog() {
  web::Catalog c;
  const char* songs[][3] = {
      {"lt01", "The Lanterns", "Paper Moon Parade"},
      {"lt02", "The Lanterns", "Cold Harbour"},
      {"lt03", "The Lanterns", "Saltwater Hymn"},
      {"lt04", "The Lanterns", "Neon Orchard"},
      {"lt05", "The Lanterns", "Glass Hours"},
      {"lt06", "The Lanterns", "Runaway Signal"},
      {"lt07", "THE LANTERNS", "paper moon parade"},
      {"s01", "Marla Quint", "Velvet Static"},
      {"s02", "Zoë & The Foxes", "Crème Brûlée"},
      {"s03", "Motörpilot", "Dünen Sturm"},
      {"s04", "Nine Tide", "Undertow"},
      {"s05", "Orla Finn", "Wild Atlantic"},
  };
  for (const auto& s : songs) c.songs.push_back({s[0], s[1], s[2], 200});
  return c;
}


class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session.start()); }
  void TearDown() override {
    if (!HasFailure() && !std::getenv("QUAVERLY_SHOW_TRACE")) return;
    for (const std::string& line : session.trace_lines()) std::printf("trace: %s\n", line.c_str());
  }

  // Starts the program and waits until its search window is on screen.
  XWindow launch(const std::vector<std::string>& args = {}) {
    EXPECT_TRUE(session.launch(args));
    EXPECT_FALSE(session.wait_for("search-window painted").empty());
    return session.display().viewable_window(kSearchTitle);
  }
  // Opens menu 1 with the menu button of the search window.
  void open_menu_1(const XWindow& search) {
    const size_t before = session.count("menu 1");
    ASSERT_TRUE(session.click(search.x + 226, search.y + 19));
    ASSERT_FALSE(session.wait_for("menu 1", 5s, before).empty());
    std::this_thread::sleep_for(300ms);  // drawn
  }
  // Menu entries by keyboard: entry n of the menu (separators do not count).
  void choose(int n, const std::vector<std::string>& then = {"Return"}) {
    std::vector<std::string> keys(static_cast<size_t>(n), "Down");
    keys.insert(keys.end(), then.begin(), then.end());
    ASSERT_TRUE(session.keys(keys));
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const std::string& e : session.events()) {
      if (e.rfind("row ", 0) == 0) out.push_back(e);
    }
    return out;
  }

  DesktopSession session{catalog()};
};

// A tray host for the test's display: the program docks its icon there.
class TrayHost {
 public:
  explicit TrayHost(DesktopSession& session) {
    EXPECT_TRUE(process_.start(QUAVERLY_TRAY_HOST, {}, {"DISPLAY=" + session.display().name()}));
    std::string line;
    EXPECT_TRUE(process_.line_ready(5000) && process_.read_line(line));
    EXPECT_EQ(line, "ready");
  }
  ~TrayHost() { process_.terminate(); }
  // Waits for the program's icon to dock.
  bool docked() {
    std::string line;
    return process_.line_ready(5000) && process_.read_line(line) && line.rfind("docked ", 0) == 0;
  }

 private:
  process::PipedProcess process_;
};

TEST_F(DesktopTest, ItRunsOnceASecondStartRaisesTheFirstAndCreatesNothing) {
  // An ostler in the data folder that notes every start of it.
  std::filesystem::create_directories(session.data_folder());
  const std::string ostler = session.data_folder() + "ostler";
  write_file(ostler, "#!/bin/sh\necho started >> \"$(dirname \"$0\")/ostler.log\"\n");
  chmod(ostler.c_str(), 0755);
  session.set_environment("LANG=de_DE.UTF-8");

  const bool page_server_port_free = port_is_free(3050);
  TrayHost tray(session);  // with a tray the windows can be hidden
  const XWindow search = launch();
  ASSERT_NE(search.id, 0u);
  EXPECT_EQ(session.wait_for("language"), "language de-de");
  EXPECT_TRUE(tray.docked());
  if (page_server_port_free) {
    EXPECT_EQ(session.count("page-server listening"), 1u);
  }

  open_menu_1(search);
  choose(6);  // Hide
  ASSERT_FALSE(session.wait_for("windows hidden").empty());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(session.display().viewable_window(kSearchTitle).id, 0u);

  EXPECT_EQ(session.launch_and_wait(), 0);
  ASSERT_FALSE(session.wait_for("raised").empty());
  std::this_thread::sleep_for(300ms);
  const XWindow again = session.display().viewable_window(kSearchTitle);
  EXPECT_EQ(again.id, search.id);
  EXPECT_EQ(session.display().windows_titled(kSearchTitle).size(), 1u);
  EXPECT_EQ(session.count("language"), 1u);  // the second start did not get that far
  EXPECT_FALSE(std::filesystem::exists(session.settings_path()));
  EXPECT_EQ(read_file(session.data_folder() + "ostler.log"), "started\n");
  EXPECT_FALSE(session.screenshot("search-window").empty());
}

TEST_F(DesktopTest, TheSearchWindowIsCentredWithoutSettingsElseWhereTheySayAndExitWritesThem) {
  XWindow search = launch();
  EXPECT_EQ(search.x, (1024 - 250) / 2);
  EXPECT_EQ(search.y, (768 - 40) / 2);
  EXPECT_EQ(search.width, 250);
  EXPECT_EQ(search.height, 40);
  EXPECT_EQ(session.count("tray none"), 1u);  // Xvfb has no tray: menu 1 has no "Hide"
  open_menu_1(search);
  EXPECT_FALSE(session.screenshot("menu-1-without-tray").empty());
  choose(6);  // Exit
  EXPECT_EQ(session.wait_for_exit(), 0);
  // No autostart entry exists: the flag says so.
  EXPECT_EQ(read_file(session.settings_path()), settings_bytes(387, 364, false));

  ASSERT_TRUE(write_settings(session.settings_path(), 30, 200, false));
  search = launch();
  EXPECT_EQ(search.x, 30);
  EXPECT_EQ(search.y, 200);
  open_menu_1(search);
  choose(6);
  EXPECT_EQ(session.wait_for_exit(), 0);
  EXPECT_EQ(read_file(session.settings_path()), settings_bytes(30, 200, false));
}

TEST_F(DesktopTest, ThreeQuickLettersMakeOneSearchWhoseRowsShowCoversOrTheDefaultIcon) {
  const XWindow search = launch();
  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));  // into the search box
  ASSERT_TRUE(session.type("lan", 40));
  ASSERT_FALSE(session.wait_for("row 7").empty());
  // "l" and "la" were overtaken within their 200 ms: only "lan" reached Last.fm.
  const auto searches = session.requests_with("method=track.search");
  EXPECT_EQ(searches.size(), 3u);
  EXPECT_EQ(session.requests_with("method=track.search&track=lan&").size(), searches.size());
  EXPECT_EQ(session.wait_for("search track").substr(0, 13), "search track ");
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "row 0 entry 1 cover The Lanterns - Paper Moon Parade",
                        "row 1 entry 2 cover The Lanterns - Cold Harbour",
                        "row 2 entry 3 cover The Lanterns - Saltwater Hymn",
                        "row 3 entry 4 cover The Lanterns - Neon Orchard",
                        "row 4 entry 5 default The Lanterns - Glass Hours",      // a broken cover
                        "row 5 entry 6 default The Lanterns - Runaway Signal",   // no cover
                        "row 6 entry 1 cover THE LANTERNS - paper moon parade",  // the same song
                        "row 7 entry 7 default Orla Finn - Wild Atlantic",
                    }));
  // The player window sits right above the search window.
  const XWindow player = session.display().viewable_window(kPlayerTitle);
  EXPECT_EQ(player.x, search.x);
  EXPECT_EQ(player.y, search.y - 300);
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(session.screenshot("song-list").empty());
}

// The chart is a mode of the list: the box stays empty, and typing leaves the chart for what is
// typed, without reloading the chart on every key.
TEST_F(DesktopTest, TopTracksFromTheMenuShowsTheChart) {
  const XWindow search = launch();
  open_menu_1(search);
  EXPECT_FALSE(session.screenshot("menu-1").empty());
  choose(3, {"Right"});  // Settings
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("menu-1-settings").empty());
  ASSERT_TRUE(session.keys({"Escape", "Escape"}));
  std::this_thread::sleep_for(200ms);

  open_menu_1(search);
  choose(2);  // Show Top Tracks
  ASSERT_FALSE(session.wait_for("search chart").empty());
  ASSERT_FALSE(session.wait_for("row 11").empty());
  EXPECT_EQ(session.requests_with("/2.0//2.0/?method=chart.gettoptracks&page=1&").size(), 1u);
  EXPECT_EQ(session.requests_with("/2.0//2.0/?method=chart.gettoptracks&page=2&").size(), 1u);
  EXPECT_EQ(session.requests_with("method=track.search").size(), 0u);
  EXPECT_EQ(rows()[8], "row 8 entry 8 cover Zoë & The Foxes - Crème Brûlée");
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(session.screenshot("top-tracks").empty());

  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
  ASSERT_TRUE(session.type("orla", 40));
  ASSERT_FALSE(session.wait_for("search track").empty());
  const size_t first_rows = session.count("row 0 ");
  ASSERT_FALSE(session.wait_for("row 0 ", 10s, first_rows).empty());
  EXPECT_NE(rows().back().find("Orla Finn - Wild Atlantic"), std::string::npos);
  EXPECT_EQ(session.requests_with("method=chart.gettoptracks").size(), 2u);
  EXPECT_EQ(session.requests_with("method=track.search&track=orla&").size(), 3u);
  EXPECT_TRUE(session.requests_with("Top").empty());
}

TEST_F(DesktopTest, NearTheTopThePlayerWindowSitsBelowAndAClickElsewhereHidesIt) {
  ASSERT_TRUE(write_settings(session.settings_path(), 300, 50, true));
  const XWindow search = launch();
  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
  ASSERT_TRUE(session.type("marla"));
  ASSERT_FALSE(session.wait_for("row 0").empty());
  XWindow player = session.display().viewable_window(kPlayerTitle);
  EXPECT_EQ(player.x, 300);
  EXPECT_EQ(player.y, 90);
  EXPECT_FALSE(session.screenshot("player-below").empty());

  ASSERT_TRUE(session.slow_click(900, 700));  // on the bare desktop
  ASSERT_FALSE(session.wait_for("player hidden").empty());
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(session.display().viewable_window(kPlayerTitle).id, 0u);
  EXPECT_NE(session.display().viewable_window(kSearchTitle).id, 0u);
}

TEST_F(DesktopTest, TheAutostartEntryOfMenu1WritesAndRemovesTheXdgEntry) {
  const std::string user_entry = session.config_home() + "autostart/quaverly.desktop";
  const std::string system_entry = session.system_config() + "autostart/quaverly.desktop";
  write_file(system_entry, "[Desktop Entry]\nExec=/usr/bin/quaverly\n");
  // Started with a first parameter: that is the program's path.
  const XWindow search = launch({"/opt/quaverly/quaverly"});
  open_menu_1(search);
  choose(3, {"Right", "Return"});  // Settings, Run App on windows startup
  ASSERT_FALSE(session.wait_for("autostart 0").empty());
  EXPECT_FALSE(std::filesystem::exists(user_entry));
  EXPECT_FALSE(std::filesystem::exists(system_entry));

  open_menu_1(search);
  choose(3, {"Right"});
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("menu-1-autostart-off").empty());
  ASSERT_TRUE(session.keys({"Return"}));
  ASSERT_FALSE(session.wait_for("autostart 1").empty());
  EXPECT_EQ(read_file(user_entry), autostart_entry("/opt/quaverly/quaverly"));
}

TEST_F(DesktopTest, WithATrayItsIconShowsTheWindowsAndOpensMenu2) {
  TrayHost tray(session);
  // An autostart entry exists: the mark is set from the start.
  const std::string user_entry = session.config_home() + "autostart/quaverly.desktop";
  std::filesystem::create_directories(session.config_home() + "autostart");
  write_file(user_entry, "x");
  const XWindow search = launch();
  ASSERT_FALSE(session.wait_for("tray added").empty());
  EXPECT_TRUE(tray.docked());
  const int icon_x = 1024 - 40 + 4 + 16;
  const int icon_y = 768 - 40 + 4 + 16;

  open_menu_1(search);
  choose(6);  // Hide
  ASSERT_FALSE(session.wait_for("windows hidden").empty());
  ASSERT_TRUE(session.click(icon_x, icon_y, 3));  // right click: menu 2 while hidden
  ASSERT_FALSE(session.wait_for("menu 2").empty());
  std::this_thread::sleep_for(300ms);
  choose(3, {"Right"});
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("menu-2").empty());
  ASSERT_TRUE(session.keys({"Return"}));  // Start when I log in to the desktop
  ASSERT_FALSE(session.wait_for("autostart 0").empty());
  EXPECT_FALSE(std::filesystem::exists(user_entry));
  ASSERT_TRUE(session.click(icon_x, icon_y, 3));
  ASSERT_FALSE(session.wait_for("menu 2", 5s, 1).empty());
  std::this_thread::sleep_for(300ms);
  choose(3, {"Right", "Return"});
  ASSERT_FALSE(session.wait_for("autostart 1").empty());
  EXPECT_EQ(read_file(user_entry), autostart_entry(program_path()));

  ASSERT_TRUE(session.click(icon_x, icon_y));  // left click: the windows come back
  ASSERT_FALSE(session.wait_for("windows shown").empty());
  std::this_thread::sleep_for(200ms);
  EXPECT_NE(session.display().viewable_window(kSearchTitle).id, 0u);
  ASSERT_TRUE(session.click(icon_x, icon_y, 3));  // visible: menu 1
  ASSERT_FALSE(session.wait_for("menu 1").empty());
  ASSERT_TRUE(session.keys({"Escape"}));
}

// Every state of the list says what it is: the hint in the empty box, "No songs found", and
// Last.fm out of reach, which the next text typed tries again.
TEST_F(DesktopTest, TheEmptyListSaysWhyAndTheEmptyBoxWhatToType) {
  const XWindow search = launch();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("search-hint").empty());
  // The hint's grey letters are in the box.
  int grey = 0;
  for (int x = search.x + 12; x < search.x + 120; ++x) {
    const uint32_t c = session.display().pixel(x, search.y + 21);
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    grey += r > 100 && r < 215 && std::abs(r - g) < 12 && std::abs(g - b) < 12;
  }
  EXPECT_GT(grey, 10);

  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
  ASSERT_TRUE(session.type("zzzz"));
  ASSERT_FALSE(session.wait_for("list message No songs found").empty());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(session.screenshot("list-no-songs").empty());

  session.set_lastfm_down(true);
  ASSERT_TRUE(session.keys({"ctrl+a", "BackSpace"}));
  ASSERT_TRUE(session.type("lanterns"));
  ASSERT_FALSE(session.wait_for("list message Last.fm cannot be reached").empty());
  EXPECT_EQ(rows().size(), 0u);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(session.screenshot("list-lastfm-down").empty());

  session.set_lastfm_down(false);  // back: the next text typed finds again
  ASSERT_TRUE(session.keys({"BackSpace"}));
  ASSERT_FALSE(session.wait_for("row 5").empty());
  EXPECT_EQ(session.count("list message"), 2u);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("list-recovered").empty());
}

// The keyboard as in any list: type, Down into the list, Enter opens the song, Escape leaves
// its page, Escape back in the box, Escape empties the box. The song's agent ends without a
// video and no central server answers: its page says so.
TEST_F(DesktopTest, TheKeyboardOpensASongWhosePageSaysNoVideoWasFound) {
  ASSERT_TRUE(port_is_free(3050)) << "another program's page server holds 127.0.0.1:3050";
  ASSERT_TRUE(install_song_folders(session, 0, false));
  // An agent that finds nothing: it ends at once without a word.
  std::filesystem::remove(session.data_folder() + "trawlex");
  write_file(session.data_folder() + "trawlex",
             "#!/bin/sh\necho \"$4\" >> \"$(dirname \"$0\")/agents.log\"\nsleep 0.3\n");
  chmod((session.data_folder() + "trawlex").c_str(), 0755);
  const XWindow search = launch();
  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
  ASSERT_TRUE(session.type("undertow"));
  ASSERT_FALSE(session.wait_for("row 0").empty());
  ASSERT_TRUE(session.keys({"Down", "Return"}));
  ASSERT_EQ(session.wait_for("open "), "open 1");
  ASSERT_FALSE(session.wait_for("no video 1", 15s).empty());
  // The no-video page is served at the song's address (on a busy machine its load may overtake
  // the loading page's).
  ASSERT_FALSE(session.wait_for("page 4 entry 1", 10s).empty());
  ASSERT_FALSE(session.wait_for("browser shown", 5s, 1).empty());
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(session.screenshot("song-no-video").empty());
  const std::string page = page_text(fetch_page("/?loadsong=1"));
  EXPECT_NE(page.find("No video found for this song"), std::string::npos) << page;
  EXPECT_EQ(page_text(fetch_page("/?songinfo=1")), page);

  ASSERT_TRUE(session.keys({"Escape"}));  // leaves the page
  ASSERT_FALSE(session.wait_for("back").empty());
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("keyboard-back-in-list").empty());
  ASSERT_TRUE(session.keys({"Return"}));  // the same song again, from the list
  ASSERT_FALSE(session.wait_for("open 1", 5s, 1).empty());
  ASSERT_FALSE(session.wait_for("browser shown", 5s, 2).empty());
  ASSERT_TRUE(session.keys({"Escape"}));
  ASSERT_FALSE(session.wait_for("back", 5s, 1).empty());
  ASSERT_TRUE(session.keys({"Escape"}));  // from the list to the box
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(session.keys({"Escape"}));  // the box emptied, the list closed
  ASSERT_FALSE(session.wait_for("player hidden").empty());
  EXPECT_EQ(agent_starts(session), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace qv::ui::test
