/*
 * Holds the built-in looks and draws the skin images with QPainter. look_named picks a look by
 * name, window_image paints a window's whole background, and button_image paints the three-face
 * strip that SkinButton slices.
 */
#include "outside/skinkit/skins.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <string_view>

namespace qv::skinkit {
namespace {

// The fields are in SkinLook's declaration order. The first entry is the fallback look, and its
// name matches kDefaultSkin.
const SkinLook kLooks[] = {
    {u"slate", QColor(0x2c, 0x3e, 0x50), QColor(0x1b, 0x27, 0x33), Qt::white,
     QColor(0xee, 0xf2, 0xf6), QColor(0xc6, 0xd3, 0xdf), QColor(255, 255, 255, 70),
     QColor(0x1b, 0x27, 0x33), QColor(0x6a, 0x8b, 0xa8), QColor(0x3b, 0x57, 0x70), Qt::white},
    {u"ember", QColor(0xc4, 0x45, 0x1c), QColor(0x8a, 0x27, 0x0f), QColor(0xff, 0xf4, 0xe0),
     QColor(0xfd, 0xf3, 0xe7), QColor(0xf3, 0xc9, 0x9b), QColor(255, 255, 255, 90),
     QColor(0x8a, 0x27, 0x0f), QColor(0xf0, 0x93, 0x3a), QColor(0xb8, 0x5a, 0x14), Qt::white},
};

// One face is 64 by 20 pixels, so the three-face strip is 64 by 60.
constexpr int kButtonFaceWidth = 64;
constexpr int kButtonFaceHeight = 20;

void draw_face(QPainter& painter, const QRect& area, const QColor& top, const QColor& bottom,
               const QColor& frame) {
  // A vertical gradient: top colour at the upper edge, bottom colour at the lower edge.
  QLinearGradient fill(area.topLeft(), area.bottomLeft());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  QPainterPath shape;
  // A half-pixel inset keeps the one-pixel frame inside the area; corner radius 4.
  shape.addRoundedRect(QRectF(area).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  painter.fillPath(shape, fill);
  painter.setPen(frame);
  painter.drawPath(shape);
}

}  // namespace

const SkinLook& look_named(std::u16string_view name) {
  for (const SkinLook& look : kLooks) {
    // The name must match exactly, including case.
    if (name == look.name) return look;
  }
  // Any unknown name gets the first look.
  return kLooks[0];
}

QImage window_image(const SkinLook& look, int width, int height, const QString& title) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // The body gradient starts below the title bar; the bar is painted over the top rows later, so
  // the order of steps matters.
  QLinearGradient body(0, kTitleBarHeight, 0, height);
  body.setColorAt(0, look.body_top);
  body.setColorAt(1, look.body_bottom);
  painter.fillRect(image.rect(), body);
  // Faint diagonal stripes, so that a see-through gadget shows the skin and not a plain colour.
  painter.setPen(QPen(look.stripes, 3));
  // Lines at 45 degrees, 12 pixels apart. Starting at x = -height makes the first lines, from (x,
  // height) to (x + height, 0), reach the left corners.
  for (int x = -height; x < width; x += 12) painter.drawLine(x, height, x + height, 0);

  QLinearGradient bar(0, 0, 0, kTitleBarHeight);
  bar.setColorAt(0, look.title_top);
  bar.setColorAt(1, look.title_bottom);
  painter.fillRect(QRect(0, 0, width, kTitleBarHeight), bar);
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(look.title_text);
  // The title box starts 10 pixels in and ends 34 pixels before the right edge, clear of the close
  // button, which spans width - 24 to width - 6.
  painter.drawText(QRect(10, 0, width - 44, kTitleBarHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   title);

  painter.setPen(look.frame);
  // The rectangle is shrunk by one pixel so the frame's right and bottom lines fall inside the
  // image.
  painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
  return image;
}

QImage button_image(const SkinLook& look) {
  QImage image(kButtonFaceWidth, kButtonFaceHeight * kButtonFaces,
               QImage::Format_ARGB32_Premultiplied);
  // Cleared to transparent so the rounded corners show what lies behind them.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect face(0, 0, kButtonFaceWidth, kButtonFaceHeight);
  draw_face(painter, face, look.button_top, look.button_bottom, look.frame);
  // The hovered face uses the same gradient, lightened by 20 percent.
  draw_face(painter, face.translated(0, kButtonFaceHeight), look.button_top.lighter(120),
            look.button_bottom.lighter(120), look.frame);
  // The pressed face swaps the gradient's colours, so it looks pushed in.
  draw_face(painter, face.translated(0, 2 * kButtonFaceHeight), look.button_bottom, look.button_top,
            look.frame);
  return image;
}

}  // namespace qv::skinkit
