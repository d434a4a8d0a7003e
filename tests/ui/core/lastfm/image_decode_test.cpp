// PNG and JPEG decoding into RGBA, robust against what the network brings; the pictures the
// program embeds and the files of its data folder.
#include "ui/core/lastfm/image_decode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testworld/web/lastfm/covers.h"
#include "tests/ui/temp_folder.h"

namespace qv::ui {
namespace {

// Views the string's characters as bytes without copying, so the span stays valid only while s
// lives; each caller passes a string that outlives the decode call.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The pixel at x, y.
const uint8_t* at(const RgbaImage& image, int x, int y) {
  // Rows are width pixels of four bytes each, so x=2, y=1 in a 34-wide image starts at byte
  // (1*34+2)*4 = 144. The row index is widened to size_t before multiplying.
  return &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
}

void append_be32(std::string& out, uint32_t v) {
  // Writes v most significant byte first, the order PNG uses for lengths and checksums: 13 becomes
  // the bytes 0, 0, 0, 13.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A PNG whose header (with a correct checksum) claims width x height, followed by no data.
std::string png_header_only(uint32_t width, uint32_t height) {
  std::string chunk = "IHDR";
  append_be32(chunk, width);
  append_be32(chunk, height);
  // Two four-byte sizes plus these five bytes make the 13 bytes of header data that the length
  // written below announces.
  chunk += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  append_be32(png, 13);
  png += chunk;
  // The PNG checksum covers the chunk type and its data but not the length, which is why it is
  // computed over chunk alone, after the length has gone into png.
  append_be32(png, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size())));
  return png;
}

TEST(ImageDecodeTest, PngAndJpegGiveTheSamePicture) {
  const auto png = decode_image(bytes_of(web::cover_png("lt01", 34)));
  const auto jpeg = decode_image(bytes_of(web::cover_jpeg("lt01", 34)));
  ASSERT_TRUE(png);
  ASSERT_TRUE(jpeg);
  for (const RgbaImage* image : {&*png, &*jpeg}) {
    EXPECT_EQ(image->width, 34);
    EXPECT_EQ(image->height, 34);
    // Four bytes per pixel: 34 * 34 * 4 = 4624.
    ASSERT_EQ(image->pixels.size(), 34u * 34u * 4u);
  }
  // Lossy, but close: the smooth corners pixel by pixel, and the whole picture on average.
  for (const auto& [x, y] :
       {std::pair{1, 1}, std::pair{32, 2}, std::pair{2, 31}, std::pair{31, 32}}) {
    // Only the three colour channels are compared pixel by pixel; the tolerance of 12 leaves room
    // for JPEG's loss.
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(at(*png, x, y)[c], at(*jpeg, x, y)[c], 12) << x << "," << y;
  }
  for (int c = 0; c < 4; ++c) {
    double png_sum = 0;
    double jpeg_sum = 0;
    // Starting at offset c and stepping by 4 visits one channel of every pixel, which is then
    // averaged over the 1156 pixels.
    for (size_t i = static_cast<size_t>(c); i < png->pixels.size(); i += 4) {
      png_sum += png->pixels[i];
      jpeg_sum += jpeg->pixels[i];
    }
    EXPECT_NEAR(png_sum / (34 * 34), jpeg_sum / (34 * 34), 4) << "channel " << c;
  }
  // JPEG carries no alpha, yet its decoded pixels come out fully opaque, like the PNG's.
  EXPECT_EQ(at(*png, 5, 5)[3], 255);
  EXPECT_EQ(at(*jpeg, 5, 5)[3], 255);
}

TEST(ImageDecodeTest, WhatDoesNotDecodeGivesNoPicture) {
  const std::string png = web::cover_png("s03", 34);
  const std::string jpeg = web::cover_jpeg("s03", 34);
  // Bytes 20 and 21 fall in the header's height (8 signature + 4 length + 4 type + 4 width), so
  // overwriting them breaks the header checksum. The two header-only PNGs carry correct checksums
  // and are named for the sizes they claim: 10^10 pixels, or none.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"text", "<html>404 Not Found</html>"},
      {"a broken PNG", web::broken_png()},
      {"half a PNG", png.substr(0, png.size() / 2)},
      {"a PNG with a damaged header", png.substr(0, 20) + "\xFF\xFF" + png.substr(22)},
      {"a JPEG signature only", jpeg.substr(0, 3)},
      {"a JPEG without its tables", jpeg.substr(0, 40)},
      {"a PNG of too many pixels", png_header_only(100000, 100000)},
      {"a PNG of no pixels", png_header_only(0, 10)},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_image(bytes_of(c.bytes))) << c.what;
}

TEST(ImageDecodeTest, FramesAreCutSideBySideFromTheStrip) {
  // Each pixel of the 8x2 strip holds x*10+y in all four bytes, so a frame's pixels tell which
  // column and row they were cut from.
  RgbaImage strip{8, 2, std::vector<uint8_t>(8 * 2 * 4)};
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 2; ++y)
      std::fill_n(&strip.pixels[(y * 8 + x) * 4], 4, static_cast<uint8_t>(x * 10 + y));
  }
  // Five frames of width 2 need 10 columns, but the strip has 8. Frames 0 to 3 take columns 0, 2,
  // 4 and 6, and frame 4 falls past the edge.
  const std::vector<RgbaImage> frames = cut_frames(strip, 5, 2);
  ASSERT_EQ(frames.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    // Frame i starts at column 2i, so its top-left holds 2i*10 = 20i and its pixel (1,1) holds
    // (2i+1)*10+1 = 20i+11.
    EXPECT_EQ(at(frames[i], 0, 0)[0], i * 20);
    EXPECT_EQ(at(frames[i], 1, 1)[0], i * 20 + 11);
  }
  EXPECT_EQ(at(frames[4], 1, 1)[3], 0);  // beyond the strip: transparent
}

// Every picture the program embeds, at its fixed size, and the data folder's files.
TEST(ProgramPicturesTest, DecodeWithTheirFixedSizes) {
  const std::string images = std::string(QUAVERLY_SOURCE_DIR) + "/ui/images/";
  const struct {
    const char* file;
    int width;
    int height;
  } cases[] = {
      {"search_window.png", 250, 40},
      {"player_window.png", 250, 300},
      {"icon.png", 256, 256},
      {"animation.png", 576, 32},
  };
  for (const auto& c : cases) {
    const auto image = decode_png(bytes_of(test::read_file(images + c.file)));
    ASSERT_TRUE(image) << c.file;
    EXPECT_EQ(image->width, c.width) << c.file;
    EXPECT_EQ(image->height, c.height) << c.file;
  }
  // 576 / 32 = 18, so the animation strip splits into exactly 18 frames of 32 by 32.
  EXPECT_EQ(
      cut_frames(*decode_png(bytes_of(test::read_file(images + "animation.png"))), 18, 32).size(),
      18u);
  const std::string stage = std::string(QUAVERLY_STAGE_DIR) + "/";
  EXPECT_TRUE(decode_png(bytes_of(test::read_file(stage + "back.png"))));
  // GIFs are not decoded here; only their six-byte signature is checked, under both file names as
  // they stand.
  for (const char* gif : {"loader.gif", "load.GIF"}) {
    EXPECT_EQ(test::read_file(stage + gif).substr(0, 6), "GIF89a") << gif;
  }
}

}  // namespace
}  // namespace qv::ui
