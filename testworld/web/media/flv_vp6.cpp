/*
 * Relabels an FLV by walking its tags one by one. It rewrites the codec nibble of each video tag
 * and the videocodecid value in script tags. All changes go to a copy, which replaces the input
 * only once the whole walk succeeds.
 */
#include "testworld/web/media/flv_vp6.h"

#include <cstdint>
#include <cstring>
#include <string_view>

namespace qv::web::media {
namespace {

constexpr int kAudioTag = 8, kVideoTag = 9, kScriptTag = 18;
constexpr int kH263 = 2, kVp6 = 4;

std::uint32_t big_endian(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The AMF number after the "videocodecid" key inside one script tag's data, set to 4.
void relabel_metadata(std::string& b, std::size_t data, std::size_t size) {
  static constexpr std::string_view kKey("\x00\x0cvideocodecid\x00", 15);
  const std::string_view tag(b.data() + data, size);
  const auto at = tag.find(kKey);
  // A missing key, or a value that would run past this tag's data, leaves the tag unchanged.
  if (at == std::string_view::npos || at + kKey.size() + 8 > size) return;
  const double four = kVp6;
  std::uint64_t bits;
  std::memcpy(&bits, &four, sizeof bits);
  // The number is written as a big-endian IEEE double.
  for (int i = 0; i < 8; ++i)
    b[data + at + kKey.size() + i] = static_cast<char>(bits >> (56 - 8 * i) & 0xff);
}

}  // namespace

bool relabel_flv_as_vp6(std::string& bytes) {
  if (bytes.size() < 13 || bytes.compare(0, 3, "FLV") != 0) return false;
  std::string b = bytes;
  // The header's own length is stored in bytes 5 to 8.
  std::size_t at = big_endian(b, 5, 4) + 4;  // past the header and the first tag-size field
  int video_tags = 0;
  while (at < b.size()) {
    if (at + 11 > b.size()) return false;
    // The low five bits give the tag type.
    const int type = b[at] & 0x1f;
    const std::size_t size = big_endian(b, at + 1, 3);
    const std::size_t data = at + 11;
    // The tag data plus the trailing four-byte previous-tag-size must fit, so a cut-off file is
    // refused.
    if (data + size + 4 > b.size()) return false;
    if (type == kVideoTag && size > 0) {
      const int codec = b[data] & 0x0f;
      if (codec != kH263 && codec != kVp6) return false;
      // The high nibble, the frame type, is kept.
      b[data] = static_cast<char>((b[data] & 0xf0) | kVp6);
      ++video_tags;
    } else if (type == kScriptTag) {
      relabel_metadata(b, data, size);
    } else if (type != kAudioTag) {
      return false;
    }
    at = data + size + 4;
  }
  if (video_tags == 0) return false;
  bytes = std::move(b);
  return true;
}

}  // namespace qv::web::media
