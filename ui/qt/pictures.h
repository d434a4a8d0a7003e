// The pictures the program carries (decoded with libpng, not Qt's decoders) and the row icons.
#pragma once

#include <QIcon>
#include <QImage>
#include <vector>

#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

QImage to_qimage(const RgbaImage& image);

struct Pictures {
  QImage search_window;       // 250x40, with the menu button at 212,5
  QImage player_window;       // 250x300
  QImage icon;                // 256x256: tray icon and default row icon
  std::vector<QIcon> frames;  // the 18 animation frames, 32x32
  QIcon default_icon;

  // Decodes the embedded pictures and cuts the animation strip. A picture that does not decode
  // stays empty (the program draws without it).
  static Pictures load();

  // The row icon of a row picture; the default icon for none.
  QIcon row_icon(const RowImage& image) const;
};

}  // namespace qv::ui
