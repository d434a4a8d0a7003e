/*
 * Loads the pictures built into the program's Qt resources under ":/images/". It decodes them with
 * decode_png rather than Qt's image readers and turns the decoded RGBA buffers into owning QImages
 * and icons. The animation strip is cut into frames by cut_frames. A picture that fails to decode
 * leaves an empty image, and a failed strip leaves no frames.
 */
#include "ui/qt/pictures.h"

#include <QFile>
#include <QPixmap>

#include "ui/core/lastfm/image_decode.h"
#include "ui/core/app/row_animation.h"

namespace qv::ui {
namespace {

std::optional<RgbaImage> embedded(const char* name) {
  QFile file(QString(":/images/") + name);
  // A resource that is missing or unreadable gives nullopt, the same as a failed decode.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  return decode_png(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                             static_cast<size_t>(bytes.size())));
}

QImage embedded_image(const char* name) {
  const std::optional<RgbaImage> image = embedded(name);
  return image ? to_qimage(*image) : QImage();
}

}  // namespace

QImage to_qimage(const RgbaImage& image) {
  // The row stride is width*4 because Format_RGBA8888 uses four bytes a pixel. This QImage only
  // borrows image.pixels.
  QImage wrapped(image.pixels.data(), image.width, image.height, image.width * 4,
                 QImage::Format_RGBA8888);
  // The copy owns its pixels, so the result stays valid after the RgbaImage is gone.
  return wrapped.copy();  // owns its pixels
}

Pictures Pictures::load() {
  Pictures pictures;
  pictures.search_window = embedded_image("search_window.png");
  pictures.player_window = embedded_image("player_window.png");
  pictures.icon = embedded_image("icon.png");
  pictures.default_icon = QIcon(QPixmap::fromImage(pictures.icon));
  // With no decodable strip, frames stays empty, and set_row_frame then ignores every frame
  // number.
  if (const std::optional<RgbaImage> strip = embedded("animation.png")) {
    for (const RgbaImage& frame :
         cut_frames(*strip, RowAnimation::kFrames, RowAnimation::kFrameSide)) {
      pictures.frames.emplace_back(QPixmap::fromImage(to_qimage(frame)));
    }
  }
  return pictures;
}

QIcon Pictures::row_icon(const RowImage& image) const {
  // An empty RowImage gives the shared default icon. Otherwise a new icon is decoded-to-pixmap on
  // each call.
  return image ? QIcon(QPixmap::fromImage(to_qimage(*image))) : default_icon;
}

}  // namespace qv::ui
