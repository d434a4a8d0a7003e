// The windows stay on the screen: a position saved on a larger screen comes back onto a
// smaller one, a scale of 2 keeps the pair inside the screen, and neither window ever opens
// partly off it. Positions are the display's pixels (the program's window pixels times the
// scale).
#include "tests/ui/desktop/access_fixture.h"
#include "ui/core/settings/settings_file.h"

namespace qv::ui::test {
namespace {

TEST(ScreensTest, ThePairAlwaysOpensWhollyOnTheScreen) {
  const struct {
    const char* name;
    int width, height, scale;
    std::optional<Point> saved;  // window pixels; none: centred
    Point search, player;        // display pixels
  } cases[] = {
      // Saved on 1280x800 near its lower right corner; now a 1024x600 screen.
      {"screen-smaller", 1024, 600, 1, Point{1000, 700}, {774, 560}, {774, 260}},
      // 1920x1200 at twice the pixels: 960x600 window pixels, centred; the player above.
      {"screen-scale-2", 1920, 1200, 2, std::nullopt, {710, 600}, {710, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopSession session{access_catalog()};
    ASSERT_TRUE(session.start(c.width, c.height));
    session.set_environment("QT_SCALE_FACTOR=" + std::to_string(c.scale));
    if (c.saved)
      ASSERT_TRUE(write_settings(session.settings_path(), c.saved->x, c.saved->y, false));
    ASSERT_TRUE(session.launch());
    ASSERT_FALSE(session.wait_for("search-window painted").empty());
    const XWindow search = session.display().viewable_window(kSearchTitle);
    ASSERT_TRUE(session.click(search.x + 100 * c.scale, search.y + 20 * c.scale));
    ASSERT_TRUE(session.type("lanterns"));
    ASSERT_FALSE(session.wait_for("row 1").empty());
    std::this_thread::sleep_for(400ms);
    const XWindow player = session.display().viewable_window(kPlayerTitle);
    EXPECT_EQ((Point{search.x, search.y}), c.search) << search.x << "," << search.y;
    EXPECT_EQ((Point{player.x, player.y}), c.player) << player.x << "," << player.y;
    for (const XWindow& w : {search, player}) {
      EXPECT_GE(w.x, 0);
      EXPECT_GE(w.y, 0);
      EXPECT_LE(w.x + w.width, c.width);
      EXPECT_LE(w.y + w.height, c.height);
    }
    EXPECT_FALSE(session.screenshot(c.name).empty());
    session.stop();
  }
}

}  // namespace
}  // namespace qv::ui::test
