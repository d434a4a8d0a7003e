// The window callback and the gadget backgrounds, which every site plug-in exports: a control
// with an entry gets a brush cut from the skin image under it (made once), one without gets
// the null brush, other messages the default handling; freeing empties the list.
#include <gtest/gtest.h>

#include <QBrush>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QWidget>
#include <string>

#include "plugins/common/window/window_messages.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/window/window_host.h"

namespace qv::plugin::testing {
namespace {

// An image whose every pixel tells where it is.
QImage position_image(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 64));
  }
  return image;
}

class GadgetBackgroundTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GadgetBackgroundTest, ControlsWithAnEntryGetTheSkinUnderThem) {
  WindowPlugin plugin(GetParam(), Skin::unskinned);
  QWidget window;
  window.resize(300, 146);
  auto* panel = new QWidget(&window);
  panel->setGeometry(100, 60, 190, 60);
  auto* selector = new QComboBox(panel);
  selector->setGeometry(20, 5, 160, 20);  // at (120, 65) in the window
  auto* label = new QLabel("label", &window);
  label->setGeometry(20, 67, 100, 20);
  const QImage skin = position_image(300, 146);
  const auto handle = [](const void* object) { return reinterpret_cast<intptr_t>(object); };

  EXPECT_EQ(plugin.create_background(handle(selector), handle(&window), handle(&skin)), 0);
  ControlPaint paint{0, kKeepTextColor};
  const intptr_t brush =
      plugin.callback(handle(&window), kMessageStaticBackground, handle(&paint), handle(selector));
  ASSERT_NE(brush, kDefaultHandling);
  ASSERT_NE(brush, kNullBrush);
  EXPECT_EQ(paint.transparent, 1);
  EXPECT_EQ(paint.text_rgb, 0x000000);
  const QImage cut = reinterpret_cast<const QBrush*>(brush)->texture().toImage();
  ASSERT_EQ(cut.size(), QSize(160, 20));
  EXPECT_EQ(cut.pixel(0, 0), skin.pixel(120, 65));
  EXPECT_EQ(cut.pixel(159, 19), skin.pixel(279, 84));
  EXPECT_EQ(
      plugin.callback(handle(&window), kMessageButtonBackground, handle(&paint), handle(selector)),
      brush)
      << "the brush is made once and kept";

  ControlPaint label_paint{0, kKeepTextColor};
  EXPECT_EQ(plugin.callback(handle(&window), kMessageStaticBackground, handle(&label_paint),
                            handle(label)),
            kNullBrush);
  EXPECT_EQ(label_paint.transparent, 1);
  EXPECT_EQ(label_paint.text_rgb, kKeepTextColor);

  ControlPaint untouched{0, kKeepTextColor};
  EXPECT_EQ(plugin.callback(handle(&window), 0x000F, handle(&untouched), handle(selector)),
            kDefaultHandling);
  EXPECT_EQ(untouched.transparent, 0);

  EXPECT_EQ(plugin.free_backgrounds(), 0);
  EXPECT_EQ(
      plugin.callback(handle(&window), kMessageStaticBackground, handle(&paint), handle(selector)),
      kNullBrush)
      << "no entry after FreeGadgetBackGrounds";
}

INSTANTIATE_TEST_SUITE_P(Staged, GadgetBackgroundTest, ::testing::ValuesIn(kSitePlugins),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace qv::plugin::testing
