// The skins skinkit knows, drawn into images: a window background with its title bar and a
// button face strip.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace qv::skinkit {

struct SkinLook {
  const char16_t* name;
  QColor title_top, title_bottom, title_text;
  QColor body_top, body_bottom, stripes, frame;
  QColor button_top, button_bottom, button_text;
};

inline constexpr char16_t kDefaultSkin[] = u"slate";
// The title bar's height; a window's gadgets start below it.
inline constexpr int kTitleBarHeight = 30;

// The look of the skin of that name; an unknown name gets the default look.
const SkinLook& look_named(std::u16string_view name);

// The window background: frame, title bar with the title, and the body.
QImage window_image(const SkinLook& look, int width, int height, const QString& title);

// The button faces, normal, hovered and pressed, stacked from the top (each a third of the
// image's height).
QImage button_image(const SkinLook& look);
inline constexpr int kButtonFaces = 3;

}  // namespace qv::skinkit
