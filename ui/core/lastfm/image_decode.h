// PNG and JPEG decoding (libpng, libjpeg) into RGBA. Pictures come from the network too, so a
// file that does not decode, or claims more pixels than kMaxImagePixels, gives no picture.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

inline constexpr int64_t kMaxImagePixels = 4096 * 4096;

std::optional<RgbaImage> decode_png(std::span<const uint8_t> bytes);
std::optional<RgbaImage> decode_jpeg(std::span<const uint8_t> bytes);

// PNG or JPEG, told apart by their signatures; anything else gives no picture.
std::optional<RgbaImage> decode_image(std::span<const uint8_t> bytes);

// count pictures of side x side pixels cut from a strip, picture i starting at x = side * i.
// Parts beyond the strip stay transparent.
std::vector<RgbaImage> cut_frames(const RgbaImage& strip, int count, int side);

}  // namespace qv::ui
