/*
 * Turns PNG or JPEG bytes into packed 8-bit RGBA and cuts animation strips into frames.
 * decode_image picks a decoder by the leading signature. Both decoders check the header's size
 * against kMaxImagePixels before allocating pixels, so a small file cannot demand a huge buffer.
 */
#include "ui/core/lastfm/image_decode.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace qv::ui {
namespace {

bool acceptable_size(int64_t width, int64_t height) {
  // The sides are taken as int64_t so their product cannot overflow; a zero or negative side is
  // refused too.
  return width > 0 && height > 0 && width * height <= kMaxImagePixels;
}

// libjpeg reports fatal errors through error_exit, which must not return: it jumps back to
// the decoder with the message silenced.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  // manager is JpegError's first member, so the err pointer libjpeg passes back can be cast to the
  // whole struct to reach the jump buffer.
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings and trace messages are dropped instead of printed.
void jpeg_silent(j_common_ptr, int) {}

// The part of decode_jpeg that may be left by longjmp: only plain data lives in this frame,
// and out is sized before the jump point can be reached again.
bool read_jpeg(std::span<const uint8_t> bytes, RgbaImage* out) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.emit_message = jpeg_silent;
  // setjmp returns non-zero when jpeg_fail jumps back; the decompressor is destroyed then so its
  // memory is released.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Creation comes after setjmp so that an error raised during it already has a place to land.
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  // The pixel limit is checked on the header's sides, before any pixel memory exists.
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK ||
      !acceptable_size(info.image_width, info.image_height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // JCS_EXT_RGBA, a libjpeg-turbo colour space, writes four bytes per pixel, the RgbaImage layout.
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  // Output sides are known only after jpeg_start_decompress; sizing here gives each scanline below
  // its own row.
  out->pixels.assign(static_cast<size_t>(out->width) * out->height * 4, 0);
  while (info.output_scanline < info.output_height) {
    // libjpeg advances output_scanline after each line, so this row pointer moves down one row per
    // pass.
    JSAMPROW row = out->pixels.data() + static_cast<size_t>(info.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<RgbaImage> decode_png(std::span<const uint8_t> bytes) {
  png_image image;
  // libpng's simplified API requires the structure zeroed and its version set before reading.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  // The begin call has allocated decoder state, so it is freed on this early return.
  if (!acceptable_size(image.width, image.height)) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // PNG_IMAGE_SIZE depends on format, so it is taken after format is set to RGBA: width * height *
  // 4 bytes.
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 asks for tightly packed rows; no background or colormap is needed for RGBA
  // output.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

std::optional<RgbaImage> decode_jpeg(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  RgbaImage out;
  if (!read_jpeg(bytes, &out)) return std::nullopt;
  return out;
}

std::optional<RgbaImage> decode_image(std::span<const uint8_t> bytes) {
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= sizeof kPng && std::memcmp(bytes.data(), kPng, sizeof kPng) == 0) {
    return decode_png(bytes);
  }
  // JPEG data starts with the start-of-image marker bytes followed by the next marker's lead byte.
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return decode_jpeg(bytes);
  }
  return std::nullopt;
}

std::vector<RgbaImage> cut_frames(const RgbaImage& strip, int count, int side) {
  std::vector<RgbaImage> frames;
  for (int i = 0; i < count; ++i) {
    // Each frame starts fully transparent; only pixels inside the strip are copied over.
    RgbaImage frame{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side * 4, 0)};
    for (int y = 0; y < side && y < strip.height; ++y) {
      // Frame i takes columns side * i to side * i + side - 1: with side 32, frame 2 reads columns
      // 64 to 95, and columns at or past strip.width stay transparent.
      for (int x = 0; x < side && side * i + x < strip.width; ++x) {
        const size_t from = (static_cast<size_t>(y) * strip.width + side * i + x) * 4;
        std::memcpy(&frame.pixels[(static_cast<size_t>(y) * side + x) * 4], &strip.pixels[from], 4);
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace qv::ui
