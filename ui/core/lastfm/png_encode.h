// A picture written as PNG (libpng), for the page server to hand to the embedded browser.
#pragma once

#include <string>

#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

// The PNG file of the picture; empty when it has no pixels or cannot be written.
std::string encode_png(const RgbaImage& image);

}  // namespace qv::ui
