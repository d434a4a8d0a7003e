// The main loop without a display: start-up placement, the search trigger and its generation,
// the hand-over into the song list, mouse clicks and drags, activation and focus, menus, tray
// and the navigation request.
#include "ui/core/app/desktop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/ui/core/desk_fixture.h"
#include "ui/core/settings/autostart.h"
#include "ui/core/app/menus.h"

namespace qv::ui {
namespace {

using std::chrono::milliseconds;

struct StartedSearch {
  SearchKind kind;
  std::u16string text;
  int generation;
  bool at_once;
};

class DesktopTest : public test::DeskFixture {
 protected:
  void SetUp() override {
    DesktopConfig config = folder_config();
    config.program_path = "/opt/quaverly/quaverly";
    config.tray = tray;
    make_desktop(config, [this](SearchKind kind, const std::u16string& text, int generation,
                                bool at_once) {
      started.push_back({kind, text, generation, at_once});
    });
  }

  void start(Settings settings = {}) {
    desktop->start(settings);
    cycle();
  }
  void post(EventKind kind, int value = 0, Point at = {}) { desktop->post({kind, value, at}); }
  void type(std::u16string text) {
    port.text = std::move(text);
    post(EventKind::search_text_changed);
    cycle();
  }
  void hand_over(std::u16string artist, std::u16string title, int generation, RowImage image = {}) {
    ASSERT_TRUE(
        channel->slot.put({std::move(artist), std::move(title), image, generation}, nullptr));
    cycle();
  }
  // A press and, a cycle later, the release of the primary button at p.
  void click_at(Point p) {
    port.pointer_state = {p, true};
    cycle();
    port.pointer_state.primary_down = false;
    cycle();
  }
  int generation() const { return channel->generation.load(); }

  bool tray = true;
  std::vector<StartedSearch> started;
};

TEST_F(DesktopTest, TheSearchWindowIsCentredWithoutSettingsAndTheirsOtherwise) {
  const struct {
    const char* what;
    Settings settings;
    Point search;
    Point player;
  } cases[] = {
      {"no settings: centred, player above", {}, {387, 364}, {387, 64}},
      {"settings", {true, 500, 320, false}, {500, 320}, {500, 20}},
      {"just room above", {true, 10, 300, true}, {10, 300}, {10, 0}},
      {"too near the top: player below", {true, 10, 299, true}, {10, 299}, {10, 339}},
      // A place off the screen comes back onto it (placement_test.cpp has the cases).
      {"off the left edge", {true, -100, 5, true}, {0, 5}, {0, 45}},
      {"below the screen", {true, 500, 900, true}, {500, 728}, {500, 428}},
  };
  for (const auto& c : cases) {
    SetUp();
    desktop->start(c.settings);
    EXPECT_EQ(port.search.top_left(), c.search) << c.what;
    EXPECT_EQ(port.player.top_left(), c.player) << c.what;
    EXPECT_TRUE(port.search_visible) << c.what;
    EXPECT_FALSE(port.player_visible) << c.what;
    EXPECT_FALSE(port.autostart_checked) << c.what;  // no autostart entry exists
    EXPECT_EQ(port.calls.back(), "focus box") << c.what;
  }
}

// The check mark tells whether the program starts with the desktop session, whatever the
// settings file remembers.
TEST_F(DesktopTest, TheAutostartMarkShowsWhetherAnEntryExists) {
  const struct {
    const char* entry;  // where one is
    bool remembered;
    bool checked;
  } cases[] = {
      {nullptr, true, false},
      {"autostart/", false, true},
      {"xdg/autostart/", false, true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(folder.path() + "autostart");
    std::filesystem::remove_all(folder.path() + "xdg");
    if (c.entry) {
      std::filesystem::create_directories(folder.path() + c.entry);
      test::write_file(folder.path() + c.entry + "quaverly.desktop", "[Desktop Entry]\n");
    }
    SetUp();
    desktop->start({true, 10, 400, c.remembered});
    EXPECT_EQ(port.autostart_checked, c.checked) << (c.entry ? c.entry : "none");
    EXPECT_EQ(desktop->autostart(), c.checked);
  }
  // An entry that cannot be removed keeps its mark.
  std::filesystem::permissions(folder.path() + "xdg/autostart", std::filesystem::perms::owner_read |
                                                                    std::filesystem::perms::owner_exec);
  if (access((folder.path() + "xdg/autostart").c_str(), W_OK) != 0) {  // not when root
    post(EventKind::menu_command, kToggleAutostart);
    cycle();
    EXPECT_TRUE(port.autostart_checked);
  }
  std::filesystem::permissions(folder.path() + "xdg/autostart", std::filesystem::perms::owner_all);
}

TEST_F(DesktopTest, EveryRealChangeOfTheTextStartsOneSearchOfANewGeneration) {
  start();
  type(u"abc");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].kind, SearchKind::track);
  EXPECT_EQ(started[0].text, u"abc");
  EXPECT_EQ(started[0].generation, 1);
  EXPECT_TRUE(port.player_visible);
  EXPECT_TRUE(port.clip_playing);

  type(u"abc");  // a change event without a new text
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(generation(), 1);

  type(u"TOP TRACKS");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].kind, SearchKind::chart);
  EXPECT_EQ(started[1].generation, 2);

  type(u"");  // an empty text searches nothing and closes the player window
  EXPECT_EQ(started.size(), 2u);
  EXPECT_EQ(generation(), 3);
  EXPECT_FALSE(port.player_visible);
  EXPECT_EQ(port.calls.back(), "focus box");
}

TEST_F(DesktopTest, ThreeQuickLettersMakeThreeGenerationsOfWhichOnlyTheLastCounts) {
  start();
  for (const std::u16string text : {u"l", u"la", u"lan"}) type(text);
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[2].generation, 3);
  hand_over(u"Old", u"Track", 2);  // found by an outdated search: dropped
  EXPECT_TRUE(port.rows.empty());
  EXPECT_TRUE(port.clip_playing);
  hand_over(u"The Lanterns", u"Glass Hours", 3);
  ASSERT_EQ(port.rows.size(), 1u);
  EXPECT_FALSE(port.clip_playing);  // the first track of the search stops the clip
}

TEST_F(DesktopTest, ChangesWithinOneCycleSearchTheTextAsItIsThen) {
  start();
  for (const std::u16string text : {u"l", u"la", u"lan"}) {
    port.text = text;
    post(EventKind::search_text_changed);
  }
  cycle();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].text, u"lan");
}

TEST_F(DesktopTest, HandedOverTracksBecomeRowsOfOneEntryPerSong) {
  start();
  type(u"moon");
  const auto cover = std::make_shared<const RgbaImage>(RgbaImage{1, 1, {1, 2, 3, 4}});
  hand_over(u"  The Lanterns ", u"Paper Moon Parade  ", 1, cover);
  hand_over(u"   ", u"No Artist", 1);
  hand_over(u"No Title", u"", 1);
  hand_over(u"THE LANTERNS", u"paper moon parade", 1);
  ASSERT_EQ(port.rows.size(), 2u);
  EXPECT_EQ(port.rows[0].text, u"The Lanterns - Paper Moon Parade");
  EXPECT_EQ(port.rows[0].image, cover);
  EXPECT_EQ(port.rows[1].text, u"THE LANTERNS - paper moon parade");
  EXPECT_EQ(port.rows[1].image, nullptr);  // the default icon
  EXPECT_EQ(desktop->songs().size(), 1u);
  ASSERT_EQ(desktop->rows().size(), 2u);
  EXPECT_EQ(desktop->rows()[0], desktop->rows()[1]);
  EXPECT_EQ(desktop->rows()[1]->row, 1);
  EXPECT_EQ(desktop->rows()[1]->artist, u"THE LANTERNS");  // the entry shows its last listing

  // A new search detaches the entries from the rows but keeps them.
  type(u"moon parade");
  EXPECT_TRUE(port.rows.empty());
  EXPECT_EQ(desktop->songs().size(), 1u);
  EXPECT_EQ(desktop->songs().find(1)->row, -1);
  hand_over(u"The Lanterns", u"Paper Moon Parade", 2);
  EXPECT_EQ(desktop->songs().find(1)->row, 0);
}

// A search that ends without a song stops the clip and says why the list is empty: nothing
// found, or Last.fm out of reach. The next search takes the message away.
TEST_F(DesktopTest, ASearchThatEndsWithoutTracksStopsTheClipAndSaysWhy) {
  const struct {
    SearchOutcome outcome;
    bool with_row;
    std::u16string message;
  } cases[] = {
      {SearchOutcome::nothing, false, english(kNoSongsFound)},
      {SearchOutcome::unreachable, false, english(kLastFmUnreachable)},
      {SearchOutcome::unreachable, true, u""},  // a later page failed: the rows say enough
      {SearchOutcome::found, false, english(kNoSongsFound)},  // every track it found was unnamed
  };
  for (const auto& c : cases) {
    SetUp();
    start();
    type(u"nothing");
    cycle();
    EXPECT_TRUE(port.clip_playing);
    if (c.with_row) hand_over(u"A", u"B", generation());
    channel->ending.set(generation() - 1, c.outcome);  // an older search's end counts for nothing
    cycle();
    EXPECT_EQ(port.clip_playing, !c.with_row);
    EXPECT_EQ(port.list_message, u"");
    channel->ending.set(generation(), c.outcome);
    cycle();
    EXPECT_FALSE(port.clip_playing);
    EXPECT_EQ(port.list_message, c.message);
    type(u"nothing more");
    EXPECT_EQ(port.list_message, u"");
    EXPECT_TRUE(port.clip_playing);
  }
}

TEST_F(DesktopTest, WithoutATrayThereIsNoHide) {
  tray = false;
  SetUp();
  start();
  for (const MenuItem& item : menu_items(1, false)) EXPECT_NE(item.command, kHideWindows);
  int hides = 0;
  for (const MenuItem& item : menu_items(1, true)) hides += item.command == kHideWindows;
  EXPECT_EQ(hides, 1);
  post(EventKind::menu_command, kHideWindows);  // however it came
  cycle();
  EXPECT_TRUE(port.search_visible);
}

// The keyboard as in any list: Down from the box into the list, Escape clears the box, leaves
// a page, or goes from the list back to the box.
TEST_F(DesktopTest, DownReachesTheListAndEscapeStepsBack) {
  start();
  port.box_focused = true;
  post(EventKind::search_box_down);
  cycle();
  EXPECT_TRUE(port.calls.empty() || port.calls.back() != "focus list");  // no rows yet
  type(u"moon");
  hand_over(u"The Lanterns", u"Paper Moon Parade", 1);
  post(EventKind::search_box_down);
  cycle();
  EXPECT_EQ(port.calls.back(), "focus list");

  port.box_focused = false;
  post(EventKind::escape_pressed);  // in the list
  cycle();
  EXPECT_EQ(port.calls.back(), "focus box");
  EXPECT_EQ(desktop->last_search_text(), u"moon");

  post(EventKind::row_double_click, 0);
  cycle();
  channel->navigation.set({u"http://127.0.0.1:3050/?loadsong=1", 1});
  cycle();
  ASSERT_TRUE(desktop->browser_shown());
  post(EventKind::search_box_down);  // a page shows: the box's Down changes nothing
  cycle();
  EXPECT_NE(port.calls.back(), "focus list");
  post(EventKind::escape_pressed);  // on the page
  cycle();
  EXPECT_FALSE(desktop->browser_shown());
  EXPECT_FALSE(desktop->browser_follows());
  EXPECT_EQ(port.calls.back(), "focus list");

  port.box_focused = true;
  post(EventKind::escape_pressed);  // in the box: emptied as an edit (Ctrl+Z undoes it)
  cycle();
  EXPECT_EQ(port.text, u"");
  EXPECT_TRUE(port.text_cleared);
  EXPECT_EQ(desktop->last_search_text(), u"");
  EXPECT_FALSE(port.player_visible);
  const size_t searches = started.size();
  post(EventKind::escape_pressed);  // an empty box stays as it is
  cycle();
  EXPECT_EQ(started.size(), searches);
}

TEST_F(DesktopTest, AClickElsewhereClosesThePlayerWindow) {
  start();
  type(u"moon");
  ASSERT_TRUE(port.player_visible);
  click_at({port.player.x + 5, port.player.y + 5});  // on the player window
  EXPECT_TRUE(port.player_visible);
  click_at({port.search.x + 100, port.search.y + 20});  // in the search box
  EXPECT_TRUE(port.player_visible);

  port.menu_is_open = true;  // a click on an open menu belongs to the menu
  click_at({1000, 700});
  EXPECT_TRUE(port.player_visible);
  port.menu_is_open = false;

  post(EventKind::menu_command, kShowTopTracks);  // a command handled just before the click
  cycle();
  port.pointer_state = {{1000, 700}, true};
  cycle();
  EXPECT_TRUE(port.player_visible);
  port.pointer_state.primary_down = false;
  cycle();

  click_at({1000, 700});
  EXPECT_FALSE(port.player_visible);
}

TEST_F(DesktopTest, DraggingTheSearchWindowTakesThePlayerWindowAlong) {
  start({true, 300, 400, true});
  const Point grip{300 + 230, 400 + 38};  // on the window, outside the search box
  port.pointer_state = {grip, true};
  cycle();
  port.pointer_state.position = {grip.x - 50, grip.y - 150};
  cycle();
  EXPECT_EQ(port.search.top_left(), (Point{250, 250}));
  EXPECT_EQ(port.player.top_left(), (Point{250, 290}));  // 250 - 300 < 0: below
  port.pointer_state.position = {grip.x + 10, grip.y - 50};
  cycle();
  EXPECT_EQ(port.search.top_left(), (Point{310, 350}));
  EXPECT_EQ(port.player.top_left(), (Point{310, 50}));
  port.pointer_state.primary_down = false;
  cycle();
  port.pointer_state.position = {0, 0};
  cycle();
  EXPECT_EQ(port.search.top_left(), (Point{310, 350}));  // the drag has ended

  port.pointer_state = {{port.search.x + 20, port.search.y + 15}, true};  // in the search box
  cycle();
  port.pointer_state.position.x += 40;
  cycle();
  EXPECT_EQ(port.search.top_left(), (Point{310, 350}));
}

TEST_F(DesktopTest, ActivationShowsThePlayerWindowOnceAndDeactivationHidesIt) {
  start();
  post(EventKind::search_window_activated);
  cycle();
  EXPECT_FALSE(port.player_visible);  // the focus is elsewhere
  post(EventKind::window_deactivated);
  port.pointer_state.position = {1000, 10};
  cycle();
  cycle(200);
  // The focus arrives with the activation, its event right behind it.
  port.box_focused = true;
  post(EventKind::search_window_activated);
  post(EventKind::search_focus_in);
  cycle();
  EXPECT_TRUE(port.player_visible);
  EXPECT_FALSE(port.placeholder);

  // Deactivation while one of the program's windows is still active changes nothing.
  port.window_active = true;
  post(EventKind::window_deactivated);
  cycle();
  EXPECT_TRUE(port.player_visible);
  // While the focus moves between the program's windows none is active for a moment: the
  // pointer already elsewhere, that is no leaving once a window of its own has the focus.
  port.window_active = false;
  port.pointer_state.position = {1000, 10};
  post(EventKind::window_deactivated);
  cycle();
  EXPECT_TRUE(port.player_visible);
  port.window_active = true;
  cycle(200);
  EXPECT_TRUE(port.player_visible);
  // A press in the player window after a deactivation: the user is in the program, however
  // the focus went on the way (the pointer leaves right after the press).
  port.window_active = false;
  post(EventKind::window_deactivated);
  cycle();
  port.pointer_state = {{port.player.x + 20, port.player.y + 40}, true};
  cycle();
  port.pointer_state = {{1000, 10}, false};
  cycle(200);
  EXPECT_TRUE(port.player_visible);
  // Nothing of the program active or focused and the pointer elsewhere: hidden, once the
  // focus has settled.
  port.window_active = false;
  post(EventKind::window_deactivated);
  cycle();
  EXPECT_TRUE(port.player_visible);
  cycle(200);
  EXPECT_FALSE(port.player_visible);
  // The next activation shows it again; one after a search does not.
  post(EventKind::search_window_activated);
  cycle();
  EXPECT_TRUE(port.player_visible);
  type(u"x");
  ASSERT_TRUE(port.player_visible);
  post(EventKind::window_deactivated);
  cycle();
  cycle(200);
  ASSERT_FALSE(port.player_visible);
  post(EventKind::search_window_activated);
  cycle();
  EXPECT_FALSE(port.player_visible);
}

TEST_F(DesktopTest, ThePlaceholderComesBackOnlyWhileNothingWasSearched) {
  start();
  EXPECT_TRUE(desktop->placeholder_shown());
  post(EventKind::search_focus_in);
  cycle();
  EXPECT_FALSE(port.placeholder);
  post(EventKind::search_focus_out);
  cycle();
  EXPECT_TRUE(port.placeholder);

  post(EventKind::search_focus_in);
  cycle();
  type(u"moon");
  post(EventKind::search_focus_out);
  cycle();
  EXPECT_FALSE(port.placeholder);
  EXPECT_TRUE(port.player_visible);
}

TEST_F(DesktopTest, MenuCommandsAndTheTray) {
  start();
  post(EventKind::menu_command, kOpenProductSite);
  cycle();
  EXPECT_EQ(port.opened_urls, std::vector<std::u16string>{u"http://www.quaverly.example/"});

  type(u"moon");
  post(EventKind::menu_command, kHideWindows);
  cycle();
  EXPECT_FALSE(port.search_visible);
  EXPECT_FALSE(port.player_visible);

  port.pointer_state.position = {900, 760};
  post(EventKind::tray_context);  // search window hidden: menu 2
  cycle();
  EXPECT_EQ(port.calls.back(), "menu 2 at 900,760");
  post(EventKind::menu_command, kShowWindows);
  cycle();
  EXPECT_TRUE(port.search_visible);
  EXPECT_TRUE(port.player_visible);  // it was showing before
  EXPECT_EQ(port.calls.back(), "raise");
  post(EventKind::tray_context);
  cycle();
  EXPECT_EQ(port.calls.back(), "menu 1 at 900,760");

  post(EventKind::menu_command, kHideWindows);
  post(EventKind::tray_click);
  cycle();
  EXPECT_TRUE(port.search_visible);

  post(EventKind::search_window_press, 0, {kMenuButton.x, kMenuButton.y + 27});
  cycle();
  // Under the menu button of the search window at 387,364.
  EXPECT_EQ(port.calls.back(), "menu 1 at 599,397");
  port.calls.clear();
  post(EventKind::search_window_press, 0, {kMenuButton.x - 1, kMenuButton.y + 10});
  post(EventKind::search_window_press, 0, {kMenuButton.x + 10, kMenuButton.y + 28});
  cycle();
  EXPECT_TRUE(port.calls.empty());

  EXPECT_FALSE(desktop->exit_requested());
  post(EventKind::menu_command, kExit);
  cycle();
  EXPECT_TRUE(desktop->exit_requested());
}

// The chart is a mode of the list, not a text in the box: the box stays empty with a hint
// saying what is listed, and the first letter typed searches for itself alone.
TEST_F(DesktopTest, TopTracksIsAModeThatTypingLeaves) {
  start();
  ASSERT_TRUE(desktop->placeholder_shown());
  EXPECT_EQ(port.hint, english(kSearchHint));
  type(u"abc");
  post(EventKind::menu_command, kShowTopTracks);
  cycle();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1].kind, SearchKind::chart);
  EXPECT_EQ(started[1].text, u"");
  EXPECT_TRUE(desktop->chart_shown());
  EXPECT_EQ(port.text, u"");
  EXPECT_EQ(port.hint, english(kTopTracksHint));
  EXPECT_EQ(port.calls.back(), "focus list");
  EXPECT_TRUE(port.player_visible);
  // The box's own change event (it was emptied) and the focus coming back change nothing.
  post(EventKind::search_text_changed);
  post(EventKind::search_focus_in);
  cycle();
  EXPECT_EQ(started.size(), 2u);
  EXPECT_TRUE(desktop->chart_shown());
  hand_over(u"The Lanterns", u"Cold Harbour", generation());
  EXPECT_EQ(port.rows.size(), 1u);
  // Enter in the empty box asks for the chart again at once.
  post(EventKind::search_box_enter);
  cycle();
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[2].kind, SearchKind::chart);
  EXPECT_TRUE(started[2].at_once);

  type(u"m");  // the first key typed: a search for "m", the chart gone
  ASSERT_EQ(started.size(), 4u);
  EXPECT_EQ(started[3].kind, SearchKind::track);
  EXPECT_EQ(started[3].text, u"m");
  EXPECT_FALSE(desktop->chart_shown());
  EXPECT_EQ(port.hint, english(kSearchHint));
  EXPECT_TRUE(port.rows.empty());
}

// Enter in the box searches now, without the typing pause, and asks again for the same text
// (Last.fm may be back).
TEST_F(DesktopTest, EnterInTheBoxSearchesAtOnce) {
  start();
  post(EventKind::search_box_enter);  // an empty box: nothing
  cycle();
  EXPECT_TRUE(started.empty());
  type(u"moon");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FALSE(started[0].at_once);
  post(EventKind::search_box_enter);
  cycle();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[1].at_once);
  EXPECT_EQ(started[1].text, u"moon");
  EXPECT_EQ(started[1].generation, 2);
  port.text = u"moons";  // typed, then Enter before the change event was handled
  post(EventKind::search_box_enter);
  post(EventKind::search_text_changed);
  cycle();
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[2].text, u"moons");
  EXPECT_TRUE(started[2].at_once);
}

// F10, Shift+F10, the Menu key, Alt+M and the menu button come as one event: menu 1 opens
// under the button, its first entry chosen; the menu's Help and About open their windows.
TEST_F(DesktopTest, TheMenuKeysOpenMenu1ForTheKeyboard) {
  start();
  post(EventKind::menu_key);
  cycle();
  EXPECT_EQ(port.calls.back(), "menu 1 at 599,397 by keyboard");
  post(EventKind::menu_command, kShowHelp);
  post(EventKind::menu_command, kShowAbout);
  cycle();
  EXPECT_EQ(port.dialogs, (std::vector<Dialog>{Dialog::help, Dialog::about}));
  post(EventKind::menu_command, kHideWindows);
  cycle();
  port.calls.clear();
  post(EventKind::menu_key);  // hidden: no menu over nothing
  cycle();
  EXPECT_TRUE(port.calls.empty());
}

// The menus' entries are actions with words: the first names the website it opens.
TEST_F(DesktopTest, MenuEntriesSayWhatTheyDo) {
  for (int menu : {1, 2}) {
    const std::vector<MenuItem> items = menu_items(menu, true);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].command, kOpenProductSite);
    EXPECT_NE(std::string(items[0].caption.source).find("Website"), std::string::npos);
    int help = 0, about = 0;
    for (const MenuItem& item : items) {
      help += item.command == kShowHelp;
      about += item.command == kShowAbout;
      const bool worded = item.kind == MenuItemKind::separator ||
                          item.kind == MenuItemKind::submenu_end || *item.caption.source;
      EXPECT_TRUE(worded) << item.command;
    }
    EXPECT_EQ(help, 1);
    EXPECT_EQ(about, 1);
  }
}

// A screen that goes, or a drag that ends partly off the screen, brings the pair back.
TEST_F(DesktopTest, ScreensThatChangeBringTheWindowsBack) {
  port.screen_areas = {{0, 0, 1024, 768}, {1024, 0, 1280, 800}};
  start({true, 1900, 700, false});
  EXPECT_EQ(port.search.top_left(), (Point{1900, 700}));
  EXPECT_EQ(port.player.top_left(), (Point{1900, 400}));
  port.screen_areas = {{0, 0, 1024, 768}};
  post(EventKind::screens_changed);
  cycle();
  EXPECT_EQ(port.search.top_left(), (Point{774, 700}));
  EXPECT_EQ(port.player.top_left(), (Point{774, 400}));

  const Point grip{774 + 230, 700 + 38};
  port.pointer_state = {grip, true};
  cycle();
  port.pointer_state.position = {grip.x + 200, grip.y + 60};
  cycle();
  EXPECT_EQ(port.search.top_left(), (Point{974, 760}));  // free while dragged
  port.pointer_state.primary_down = false;
  cycle();
  EXPECT_EQ(port.search.top_left(), (Point{774, 728}));
  EXPECT_EQ(port.player.top_left(), (Point{774, 428}));
}

// A web browser that does not start is told: in the song's page when one shows, else in a
// message window.
TEST_F(DesktopTest, AWebBrowserThatFailsIsTold) {
  start();
  desktop->post({EventKind::web_browser_failed, 0, {}, u"no web browser was found"});
  cycle();
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0], u"The web browser could not be started: no web browser was found");
}

TEST_F(DesktopTest, TheAutostartCommandTogglesOneFlagFromEitherMenu) {
  start();
  const std::string entry = folder.path() + "autostart/quaverly.desktop";
  post(EventKind::menu_command, kToggleAutostart);
  cycle();
  EXPECT_TRUE(port.autostart_checked);
  EXPECT_EQ(test::read_file(entry), autostart_entry("/opt/quaverly/quaverly"));
  post(EventKind::menu_command, kToggleAutostart);
  cycle();
  EXPECT_FALSE(desktop->autostart());
  EXPECT_FALSE(port.autostart_checked);
  EXPECT_FALSE(std::filesystem::exists(entry));
  for (int menu : {1, 2}) {
    int toggles = 0;
    for (const MenuItem& item : menu_items(menu, true)) {
      if (item.command != kToggleAutostart) continue;
      ++toggles;
      // It speaks of the desktop session it starts with.
      EXPECT_NE(std::string(item.caption.source).find("log in"), std::string::npos);
    }
    EXPECT_EQ(toggles, 1) << menu;
  }
}

TEST_F(DesktopTest, AtMost101EventsAreHandledPerCycle) {
  start();
  for (int i = 0; i < 150; ++i) post(EventKind::menu_command, kToggleAutostart);
  cycle();
  EXPECT_TRUE(desktop->autostart());  // 101 toggles
  cycle();
  EXPECT_FALSE(desktop->autostart());  // 150
}

TEST_F(DesktopTest, ANavigationRequestPointsTheBrowserAndEndsTheAnimation) {
  start();
  type(u"moon");
  hand_over(u"The Lanterns", u"Paper Moon Parade", 1);
  post(EventKind::row_double_click, 0);
  cycle();
  ASSERT_EQ(desktop->selected(), desktop->rows()[0]);
  desktop->animation().start(now);
  cycle(40);
  EXPECT_EQ(port.rows[0].frame, 1);

  std::thread worker([this] {
    channel->navigation.set({u"http://127.0.0.1:3050/?loadsong=1", 1});
  });
  worker.join();
  cycle();
  EXPECT_EQ(port.navigations, std::vector<std::u16string>{u"http://127.0.0.1:3050/?loadsong=1"});
  EXPECT_EQ(port.rows[0].frame, -1);  // the row has its picture back
  EXPECT_FALSE(desktop->animation().running());
  EXPECT_TRUE(desktop->browser_shown());

  port.browser_visible = true;
  type(u"moons");  // a new search hides the browser
  EXPECT_FALSE(port.browser_visible);
  EXPECT_FALSE(desktop->browser_shown());
  EXPECT_EQ(desktop->selected(), nullptr);
}

TEST_F(DesktopTest, TheAnimationTakesTheNextFrameAfterMoreThan30ms) {
  start();
  type(u"moon");
  hand_over(u"A", u"B", 1);
  post(EventKind::row_double_click, 0);
  cycle();
  desktop->animation().start(now);
  std::vector<int> frames;
  for (int i = 0; i < 40; ++i) {
    cycle(20);
    frames.push_back(port.rows[0].frame);
  }
  // 20 ms: too early; 40 ms: frame 1; 60 ms: 20 ms after it; ... after 17 comes 0.
  EXPECT_EQ(frames[0], -1);
  EXPECT_EQ(frames[1], 1);
  EXPECT_EQ(frames[2], 1);
  EXPECT_EQ(frames[3], 2);
  EXPECT_EQ(frames[33], 17);
  EXPECT_EQ(frames[35], 0);
}

TEST_F(DesktopTest, SavingWritesThePositionAndTheAutostartFlag) {
  start({true, 120, 640, false});
  port.search.x = 130;  // moved since
  ASSERT_TRUE(desktop->save_settings());
  EXPECT_EQ(test::read_file(folder.path() + "Quaverlysettings.dat"),
            settings_bytes(130, 640, false));
}

}  // namespace
}  // namespace qv::ui
