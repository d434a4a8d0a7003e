/*
 * Draws a deterministic cover picture of a record from a song id and encodes it. id_hash turns the
 * id into a hue, and that hue gives three colours: two for the ground and one for the label.
 * draw_cover asks colour_at for 16 samples per pixel and averages them into RGB bytes. cover_png
 * and cover_jpeg encode those bytes in memory with libpng and libjpeg. broken_png returns a fixed
 * byte string.
 */
#include "testworld/web/lastfm/covers.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace qv::web {
namespace {

// Channels run from 0 to 1 and become bytes only in draw_cover.
struct Rgb {
  double r, g, b;
};

// Linear blend: t = 0 gives a, t = 1 gives b.
Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A saturated colour of the given hue (0..1).
Rgb hue_colour(double hue, double light) {
  // Example: hue 0.25 gives h = 1.5 and x = 1 − |1.5 − 1| = 0.5, so case 1 yields {0.5, 1, 0}
  // before scaling.
  const double h = hue * 6.0;
  const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
  Rgb c{0, 0, 0};
  switch (static_cast<int>(h) % 6) {
    case 0:
      c = {1, x, 0};
      break;
    case 1:
      c = {x, 1, 0};
      break;
    case 2:
      c = {0, 1, x};
      break;
    case 3:
      c = {0, x, 1};
      break;
    case 4:
      c = {x, 0, 1};
      break;
    default:
      c = {1, 0, x};
      break;
  }
  // light scales the colour towards black, so 0.45 gives a darker ground than 0.95.
  return mix({0, 0, 0}, c, light);
}

uint32_t id_hash(std::string_view id) {
  uint32_t h = 2166136261u;
  for (unsigned char c : id) h = (h ^ c) * 16777619u;
  // Close ids differ in the low bits only: spread them over the whole word.
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// The colour at (x, y) of a picture of the given side, in 0..1 coordinates of its centre.
Rgb colour_at(double x, double y, Rgb ground_a, Rgb ground_b, Rgb label) {
  const double dx = x - 0.5;
  const double dy = y - 0.5;
  const double r = std::sqrt(dx * dx + dy * dy);
  // Outside the disc the ground is a diagonal gradient from ground_a at the top left to ground_b
  // at the bottom right.
  if (r > 0.43) return mix(ground_a, ground_b, (x + y) / 2);
  if (r < 0.025) return mix(ground_a, ground_b, 0.5);  // the hole
  if (r < 0.16) return label;
  // Ring pattern across the radius, plus a shine that peaks four times per turn; v stays between
  // 0.09 and 0.25.
  const double groove = 0.5 + 0.5 * std::cos(r * 260.0);
  const double shine = 0.12 * std::fabs(std::cos(std::atan2(dy, dx) * 2.0));
  const double v = 0.09 + 0.04 * groove + shine;
  return {v, v, v};
}

// RGB bytes, 4 x 4 samples per pixel.
std::vector<unsigned char> draw_cover(std::string_view song_id, int side) {
  const uint32_t h = id_hash(song_id);
  // Example: h % 360 = 90 gives hue 0.25, so the second ground uses hue 0.37 and the label uses
  // 0.75.
  const double hue = (h % 360) / 360.0;
  const Rgb ground_a = hue_colour(hue, 0.95);
  const Rgb ground_b = hue_colour(std::fmod(hue + 0.12, 1.0), 0.45);
  const Rgb label = mix(hue_colour(std::fmod(hue + 0.5, 1.0), 1.0), {1, 1, 1}, 0.35);
  std::vector<unsigned char> rgb(static_cast<size_t>(side) * side * 3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      Rgb sum{0, 0, 0};
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          // Samples sit at quarter-pixel centres (0.125, 0.375, 0.625, 0.875), so the disc's edges
          // come out smoothed.
          const Rgb c = colour_at((x + (sx + 0.5) / 4) / side, (y + (sy + 0.5) / 4) / side,
                                  ground_a, ground_b, label);
          sum = {sum.r + c.r / 16, sum.g + c.g / 16, sum.b + c.b / 16};
        }
      }
      unsigned char* p = &rgb[(static_cast<size_t>(y) * side + x) * 3];
      p[0] = static_cast<unsigned char>(std::lround(sum.r * 255));
      p[1] = static_cast<unsigned char>(std::lround(sum.g * 255));
      p[2] = static_cast<unsigned char>(std::lround(sum.b * 255));
    }
  }
  return rgb;
}

}  // namespace

std::string cover_png(std::string_view song_id, int side) {
  const std::vector<unsigned char> rgb = draw_cover(song_id, side);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // A first call with no buffer only reports the encoded size, and a failure returns an empty
  // string.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
  std::string png(size, '\0');
  // A second call writes into the sized buffer and sets size to the bytes actually used.
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
  png.resize(size);
  return png;
}

std::string cover_jpeg(std::string_view song_id, int side) {
  std::vector<unsigned char> rgb = draw_cover(song_id, side);
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  // libjpeg allocates out itself, and it is freed with std::free after being copied.
  jpeg_mem_dest(&info, &out, &out_size);
  info.image_width = static_cast<JDIMENSION>(side);
  info.image_height = static_cast<JDIMENSION>(side);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Each scanline starts side × 3 bytes after the previous one.
    JSAMPROW row = &rgb[static_cast<size_t>(info.next_scanline) * side * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(out), out_size);
  std::free(out);
  return jpeg;
}

std::string broken_png() {
  static constexpr unsigned char kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,  0, 0,
                                             13,   'I', 'H', 'D', 'R',  0,    0,    0,    34, 0, 0};
  // The explicit length keeps every byte of the array, including zeros, which a plain C-string
  // constructor would stop at.
  return std::string(reinterpret_cast<const char*>(kStart), sizeof kStart);
}

}  // namespace qv::web
