// The keyboard alone: the keys that open the menu and its arrows, Enter and Escape; Enter in
// the box; Escape and Ctrl+Z; Tab on a song's page, where a ring shows where the focus is.
// Screenshots of the menu opened by a key, of the Help window and of a focus ring.
#include <cstdlib>

#include "tests/ui/desktop/access_fixture.h"

namespace qv::ui::test {
namespace {

// Pixels of the focus ring's amber (#e8a317) in an area of the screen.
int ring_pixels(XDisplay& display, const XWindow& area) {
  int count = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const uint32_t c = display.pixel(x, y);
      const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      count += std::abs(r - 0xe8) < 24 && std::abs(g - 0xa3) < 24 && std::abs(b - 0x17) < 40;
    }
  }
  return count;
}

TEST_F(AccessTest, TheKeyboardReachesTheMenuTheBoxAndThePages) {
  ASSERT_TRUE(install_silent_agent(session));
  const XWindow search = launch();
  ASSERT_NE(search.id, 0u);
  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));

  // Each key opens menu 1 under its button with its first entry chosen; Escape closes it.
  const char* menu_keys[] = {"F10", "shift+F10", "Menu", "alt+m"};
  for (size_t i = 0; i < std::size(menu_keys); ++i) {
    SCOPED_TRACE(menu_keys[i]);
    ASSERT_TRUE(session.keys({menu_keys[i]}));
    ASSERT_FALSE(session.wait_for("menu 1 by keyboard", 5s, i).empty());
    std::this_thread::sleep_for(400ms);
    if (i == 0) EXPECT_FALSE(session.screenshot("menu-by-keyboard").empty());
    ASSERT_TRUE(session.keys({"Escape"}));
    std::this_thread::sleep_for(300ms);
  }
  // The box kept the focus: the menu's Escape took nothing from it.
  EXPECT_EQ(session.count("rows cleared"), 0u);

  // The arrows and Enter run an entry: Help, the fourth (the first is chosen already).
  ASSERT_TRUE(session.keys({"F10"}));
  ASSERT_FALSE(session.wait_for("menu 1 by keyboard", 5s, std::size(menu_keys)).empty());
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(session.keys({"Down", "Down", "Down", "Return"}));
  ASSERT_FALSE(session.wait_for("command 8").empty());
  XWindow help;
  for (int i = 0; i < 50 && !help.id; ++i) {
    std::this_thread::sleep_for(100ms);
    help = session.display().viewable_window("Quaverly Help");
  }
  ASSERT_NE(help.id, 0u);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(session.screenshot("help-window", help).empty());
  ASSERT_TRUE(session.keys({"Escape"}));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(session.display().viewable_window("Quaverly Help").id, 0u);

  // Enter searches now; Escape empties the box, Ctrl+Z brings the text back and its songs.
  ASSERT_TRUE(session.click(search.x + 100, search.y + 20));
  ASSERT_TRUE(session.type("lan"));
  ASSERT_TRUE(session.keys({"Return"}));
  ASSERT_FALSE(session.wait_for("search track").empty());
  std::string at_once;
  for (int i = 0; i < 50 && at_once.empty(); ++i) {
    for (const std::string& e : session.events()) {
      if (e.rfind("search track", 0) == 0 && e.find(" at once lan") != std::string::npos)
        at_once = e;
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_FALSE(at_once.empty());
  ASSERT_FALSE(session.wait_for("row 2").empty());
  const size_t cleared = session.count("rows cleared");
  ASSERT_TRUE(session.keys({"Escape"}));
  ASSERT_FALSE(session.wait_for("rows cleared", 5s, cleared).empty());
  ASSERT_FALSE(session.wait_for("player hidden").empty());
  const size_t first_rows = session.count("row 0");
  ASSERT_TRUE(session.keys({"ctrl+z"}));
  ASSERT_FALSE(session.wait_for("row 0", 10s, first_rows).empty())
      << "Ctrl+Z did not bring it back";

  // A song's page: Tab moves the focus from link to link, and a ring shows it.
  ASSERT_TRUE(session.keys({"Down", "Return"}));
  ASSERT_EQ(session.wait_for("open "), "open 1");
  ASSERT_FALSE(session.wait_for("browser shown", 10s).empty());
  std::this_thread::sleep_for(800ms);
  const XWindow player = session.display().viewable_window(kPlayerTitle);
  const int before = ring_pixels(session.display(), player);
  ASSERT_TRUE(session.keys({"Tab", "Tab", "Tab"}));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(session.screenshot("page-focus-ring", player).empty());
  EXPECT_GT(ring_pixels(session.display(), player), before + 40);
  ASSERT_TRUE(session.keys({"Escape"}));  // back to the list
  ASSERT_FALSE(session.wait_for("back").empty());
}

}  // namespace
}  // namespace qv::ui::test
