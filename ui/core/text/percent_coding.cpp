/*
 * Percent-encodes text for three kinds of query value. Last.fm values and outside-site values go
 * through the shared UTF-8 encoder, each with its own set of kept punctuation. Central server
 * values are encoded here one UTF-16 unit at a time, as 8-bit codes.
 */
#include "ui/core/text/percent_coding.h"

#include "common/url_coding.h"

namespace qv::ui {
namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

constexpr std::u16string_view kQueryValueKeeps = u"!$'()*,-./:;@_~";
constexpr std::u16string_view kCentralValueKeeps = u"_!~'()*/:;?@&=+,-.$";
constexpr std::u16string_view kComponentKeeps = u"-._~";

bool stays_in_central_value(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         (c != 0 && kCentralValueKeeps.find(c) != std::u16string_view::npos);
}

}  // namespace

std::u16string encode_central_value(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c > 255) {
      out += u'?';
    } else if (stays_in_central_value(c)) {
      out += c;
    } else {
      // c is at most 255 here, so c >> 4 and c & 0x0F each index a digit from 0 to 15: "é" (0xE9)
      // gives "%E9", a space "%20", "#" "%23".
      out += u'%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::u16string encode_component(std::u16string_view text) {
  return percent_encode_utf8(text, kComponentKeeps);
}

std::u16string encode_query_value(std::u16string_view text) {
  return percent_encode_utf8(text, kQueryValueKeeps);
}

}  // namespace qv::ui
