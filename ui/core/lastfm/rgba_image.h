// A decoded picture: 8-bit red, green, blue and alpha per pixel, rows top to bottom.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::ui {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

// The side of a song-list row's icon, in window pixels.
inline constexpr int kRowIconSide = 32;

// The picture of a song-list row; null stands for the default icon.
using RowImage = std::shared_ptr<const RgbaImage>;

}  // namespace qv::ui
