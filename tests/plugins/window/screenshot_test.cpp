// A screenshot of each search window, skinned and unskinned, saved to build/screenshots/; the
// gadgets sit where the window's layout puts them and the skin paints its title bar.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <string>
#include <tuple>

#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/window/window_host.h"

namespace qv::plugin::testing {
namespace {

struct Layout {
  const char* plugin;
  QRect text_field;
  int selectors;
};

class ScreenshotTest : public ::testing::TestWithParam<std::tuple<Layout, Skin>> {
 protected:
  ScopedEnv lang_{"LANG", "C.UTF-8"};
  ScopedEnv skin_{"QUAVERLY_SKIN", nullptr};
};

TEST_P(ScreenshotTest, ShowsTheWindow) {
  const auto& [layout, skin] = GetParam();
  WindowPlugin plugin(layout.plugin, skin);
  SlotBlocks blocks;
  const std::string name =
      std::string(layout.plugin) + (skin == Skin::skinned ? "-skinned" : "-unskinned");
  run_window(plugin, blocks, u"Daft Punk", [&](QWidget* window) {
    EXPECT_EQ(window->size(), QSize(300, 146));
    EXPECT_EQ(text_field(window)->geometry(), layout.text_field);
    EXPECT_EQ(window->findChildren<QComboBox*>().size(), layout.selectors);
    const QImage shot = screenshot(window, name);
    ASSERT_EQ(shot.size(), QSize(300, 146));
    // The skin's title bar is dark; an unskinned window's body is the light window colour.
    const QColor corner(shot.pixel(4, 20));
    if (skin == Skin::skinned) {
      EXPECT_LT(corner.lightness(), 128) << name;
    } else {
      EXPECT_GT(corner.lightness(), 128) << name;
    }
    press(window, Qt::Key_Escape);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ScreenshotTest,
    ::testing::Combine(::testing::Values(Layout{"tarvik", QRect(120, 43, 160, 20), 2},
                                         Layout{"wrenlo", QRect(120, 43, 160, 20), 2},
                                         Layout{"osprel", QRect(120, 41, 160, 20), 2},
                                         Layout{"kestane", QRect(120, 43, 160, 20), 1}),
                       ::testing::Values(Skin::skinned, Skin::unskinned)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).plugin) +
             (std::get<1>(info.param) == Skin::skinned ? "Skinned" : "Unskinned");
    });

}  // namespace
}  // namespace qv::plugin::testing
