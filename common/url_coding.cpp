/*
 * Percent-encodes UTF-16 text for web addresses. Each character that is not kept is converted to
 * UTF-8, and every resulting byte is written as %XX. path_segment_name builds on this for names
 * inside a site path.
 */
#include "common/url_coding.h"

#include "common/markers.h"
#include "platform/text/encoding.h"

namespace qv {
namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

bool is_letter_or_digit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool is_high_surrogate(char16_t c) {
  return c >= 0xD800 && c < 0xDC00;
}

bool is_low_surrogate(char16_t c) {
  return c >= 0xDC00 && c < 0xE000;
}

}  // namespace

std::u16string percent_encode_utf8(std::u16string_view text, std::u16string_view keeps) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    // A zero code unit is never kept, even when keeps contains one, so it is always written as
    // %00.
    if (is_letter_or_digit(c) || (c != 0 && keeps.find(c) != std::u16string_view::npos)) {
      out += c;
      ++i;
      continue;
    }
    // Example: U+1F600, stored as D83D DE00, takes two units and becomes four bytes, %F0%9F%98%80.
    const size_t units =
        is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1]) ? 2 : 1;
    for (unsigned char byte : text::utf16_to_utf8(text.substr(i, units))) {
      out += u'%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
    i += units;
  }
  return out;
}

std::u16string path_segment_name(std::u16string_view name) {
  return replace_all(percent_encode_utf8(name, u"-._~"), u"%20", u"+");
}

}  // namespace qv
