// Cover pictures from the network: PNG and JPEG decoded into RGBA (told apart by their
// signatures), and row icons cut from a decoded strip.
#include "fuzz/support/fuzz_input.h"
#include "ui/core/lastfm/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::optional<qv::ui::RgbaImage> image = qv::ui::decode_image(bytes);
  qv::ui::decode_png(bytes);
  qv::ui::decode_jpeg(bytes);
  if (!image) return 0;
  QV_FUZZ_CHECK(image->width > 0 && image->height > 0);
  QV_FUZZ_CHECK(int64_t{image->width} * image->height <= qv::ui::kMaxImagePixels);
  QV_FUZZ_CHECK(image->pixels.size() == size_t(image->width) * size_t(image->height) * 4);
  qv::ui::cut_frames(*image, 3, 16);
  return 0;
}
