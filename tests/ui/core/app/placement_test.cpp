// Where the two windows go on the screens there are: always wholly on one screen's available
// area, the player window above the search window where it fits, else below.
#include "ui/core/app/placement.h"

#include <gtest/gtest.h>

namespace qv::ui {
namespace {

constexpr Size kSearch{250, 40};
constexpr Size kPlayer{250, 300};

TEST(PlacementTest, APlaceComesBackOntoTheScreenItLandsOn) {
  // Screens as window pixels: a screen of 1920x1200 at twice the pixels is 960x600.
  const std::vector<Rect> laptop{{0, 0, 1024, 600}};
  const std::vector<Rect> scaled{{0, 0, 960, 600}};
  const std::vector<Rect> with_panel{{0, 32, 1280, 736}};  // a panel along the top
  const std::vector<Rect> two{{0, 0, 1280, 800}, {1280, 200, 1024, 768}};
  const std::vector<Rect> tiny{{0, 0, 320, 240}};
  const struct {
    const char* what;
    std::vector<Rect> screens;
    Point wanted;
    Point kept;
    Point player;
  } cases[] = {
      {"inside: as it is", laptop, {400, 320}, {400, 320}, {400, 20}},
      {"saved on 1280x800, now 1024x600", laptop, {1000, 700}, {774, 560}, {774, 260}},
      {"a 25 px strip left", laptop, {999, 575}, {774, 560}, {774, 260}},
      {"off to the left and above", laptop, {-400, -90}, {0, 0}, {0, 40}},
      {"near the top: the player below", laptop, {10, 100}, {10, 100}, {10, 140}},
      {"room neither above nor below: the shorter way", laptop, {10, 280}, {10, 300}, {10, 0}},
      {"the shorter way is up", laptop, {10, 266}, {10, 260}, {10, 300}},
      {"scale 2 on 1920x1200, centred", scaled, {355, 280}, {355, 300}, {355, 0}},
      {"under a panel", with_panel, {100, 40}, {100, 40}, {100, 80}},
      {"above the panel", with_panel, {100, 0}, {100, 32}, {100, 72}},
      {"on the second screen", two, {1500, 600}, {1500, 600}, {1500, 300}},
      {"past the second screen's foot", two, {1500, 990}, {1500, 928}, {1500, 628}},
      {"a screen that is gone: the nearest one", two, {3000, 100}, {2054, 200}, {2054, 240}},
      {"between the screens, mostly on the first", two, {1200, 100}, {1030, 100}, {1030, 140}},
      {"a screen too small for both", tiny, {50, 50}, {50, 200}, {50, 240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Point kept = keep_on_screen(c.wanted, kSearch, kPlayer, c.screens);
    EXPECT_EQ(kept, c.kept) << kept.x << "," << kept.y;
    const Rect search{kept.x, kept.y, kSearch.width, kSearch.height};
    const Point player = player_position(search, kPlayer, screen_of(search, c.screens));
    EXPECT_EQ(player, c.player) << player.x << "," << player.y;
  }
  EXPECT_EQ(keep_on_screen({-5, -5}, kSearch, kPlayer, {}), (Point{-5, -5}));
}

TEST(PlacementTest, CentredOnTheFirstScreenWithRoomForThePlayer) {
  EXPECT_EQ(centred_on_screen(kSearch, kPlayer, {{0, 0, 1024, 768}}), (Point{387, 364}));
  // Centred, the player window would reach 20 px past either edge: it goes above.
  EXPECT_EQ(centred_on_screen(kSearch, kPlayer, {{0, 0, 960, 600}}), (Point{355, 300}));
  EXPECT_EQ(centred_on_screen(kSearch, kPlayer, {{1280, 0, 1024, 768}, {0, 0, 1280, 800}}),
            (Point{1667, 364}));
}

}  // namespace
}  // namespace qv::ui
