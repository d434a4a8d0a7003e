// What a screen reader gets over the accessibility bus: the windows with their titles, the box,
// the menu button and the list with their names and roles, a row's whole text in its tool-tip,
// and an open song page's landmarks, headings and labelled buttons.
#include "tests/ui/desktop/access_fixture.h"

namespace qv::ui::test {
namespace {

TEST_F(AccessTest, ScreenReadersReadTheWindowsTheRowsAndASongPage) {
  ASSERT_TRUE(session.start_accessibility_bus());
  ASSERT_TRUE(install_silent_agent(session));
  const XWindow window = launch();
  search(window, "lanterns", "row 2");
  std::vector<std::string> tree = session.accessibility_tree("Saltwater Hymn");
  ASSERT_FALSE(tree.empty());
  SCOPED_TRACE(dump(tree));
  const struct {
    const char* role;
    const char* name;
  } objects[] = {
      {"frame", "Quaverly - Search"},
      {"text", "Search for an artist or a song"},
      {"push button", "Menu"},
      {"frame", "Quaverly - Songs"},
      {"tree", "Songs"},
  };
  for (const auto& o : objects) EXPECT_TRUE(has(tree, o.role, o.name)) << o.role << " " << o.name;
  // Every row by its whole text, the one cut short on screen too.
  for (const char* row : {"The Lanterns - Paper Moon Parade", "The Lanterns - Cold Harbour",
                          "The Lanterns and the Extraordinarily Long-Winded Orchestra - "
                          "Saltwater Hymn (Extended Harbour Mix)"}) {
    EXPECT_EQ(lines_with(tree, std::string("|") + row).size(), 1u) << row;
  }

  // Hovering the row cut short shows its tool-tip, with no click before.
  const XWindow player = session.display().viewable_window(kPlayerTitle);
  ASSERT_TRUE(session.display().xdotool(
      {"mousemove", std::to_string(player.x + 120), std::to_string(player.y + 48 + 2 * 36)}));
  tree = session.accessibility_tree("tool tip|", 8);
  EXPECT_FALSE(lines_with(tree, "tool tip|The Lanterns and the Extraordinarily").empty())
      << dump(tree);
  EXPECT_FALSE(session.screenshot("row-tool-tip", player).empty());

  // An open song page: its landmarks, the song's title as the heading, labelled buttons.
  ASSERT_TRUE(double_click_first_row(session));
  ASSERT_FALSE(session.wait_for("browser shown", 10s).empty());
  tree = session.accessibility_tree("heading|Paper Moon Parade", 30);
  ASSERT_FALSE(tree.empty()) << "the song page's tree was not there";
  EXPECT_FALSE(session.screenshot("screen-reader-page", player).empty());
  for (const char* expected : {"heading|Paper Moon Parade", "link|Back", "|Stop",
                               "|What the video finder is doing", "|Looking for videos"}) {
    EXPECT_FALSE(lines_with(tree, expected).empty()) << expected << "\n" << dump(tree);
  }
  EXPECT_TRUE(
      lines_with(tree, "document web|").size() + lines_with(tree, "document frame|").size() >= 1)
      << dump(tree);
  EXPECT_FALSE(lines_with(tree, "landmark|").empty() && lines_with(tree, "section|").empty())
      << dump(tree);
}

}  // namespace
}  // namespace qv::ui::test
