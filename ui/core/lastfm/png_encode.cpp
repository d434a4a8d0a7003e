/*
 * Turns an RgbaImage into PNG bytes with libpng's simplified write API, and returns an empty
 * string on any failure.
 */
#include "ui/core/lastfm/png_encode.h"

#include <png.h>

namespace qv::ui {

std::string encode_png(const RgbaImage& image) {
  // The pixels must be exactly width × height × 4 bytes, e.g. 4624 for 34 × 34.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return {};
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // This pass, with a null buffer, only computes the size needed; a row stride of 0 means tightly
  // packed rows.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    return {};
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return {};
  }
  // The second call leaves the count of bytes really written in size.
  bytes.resize(size);
  return bytes;
}

}  // namespace qv::ui
