#include "ui/core/text/percent_coding.h"

#include "common/markers.h"
#include "platform/text/encoding.h"

namespace qv::ui {
namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

bool is_letter_or_digit(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Whether c stays as it is in a value where letters, digits and the characters of keeps do.
bool stays(char16_t c, std::u16string_view keeps) {
  return is_letter_or_digit(c) || (c != 0 && keeps.find(c) != std::u16string_view::npos);
}

void append_escape(std::u16string& out, unsigned char byte) {
  out += u'%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The byte of the escape at text[at] ("%" and two hexadecimal digits), or -1.
int escape_at(std::u16string_view text, size_t at) {
  if (at + 2 >= text.size() || text[at] != u'%') return -1;
  const int high = hex_value(text[at + 1]);
  const int low = hex_value(text[at + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

constexpr std::u16string_view kQueryValueKeeps = u"!$'()*,-./:;@_~";
constexpr std::u16string_view kCentralValueKeeps = u"_!~'()*/:;?@&=+,-.$";
constexpr std::u16string_view kComponentKeeps = u"-._~";

// Appends the UTF-8 bytes of the character at text[i] (a surrogate pair counts as one), each
// as an escape; returns the units taken.
size_t append_utf8_escapes(std::u16string& out, std::u16string_view text, size_t i) {
  const char16_t c = text[i];
  const size_t units = (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                        text[i + 1] < 0xE000)
                           ? 2
                           : 1;
  for (unsigned char byte : text::utf16_to_utf8(text.substr(i, units))) append_escape(out, byte);
  return units;
}

// Letters, digits and the characters of keeps stay; every other character becomes its UTF-8
// bytes, each as an escape.
std::u16string utf8_escaped(std::u16string_view text, std::u16string_view keeps) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    if (stays(text[i], keeps)) {
      out += text[i++];
    } else {
      i += append_utf8_escapes(out, text, i);
    }
  }
  return out;
}

}  // namespace

std::u16string encode_central_value(std::u16string_view text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c > 255)
      out += u'?';
    else if (stays(c, kCentralValueKeeps))
      out += c;
    else
      append_escape(out, static_cast<unsigned char>(c));
  }
  return out;
}

std::u16string encode_component(std::u16string_view text) {
  return utf8_escaped(text, kComponentKeeps);
}

std::u16string encode_query_value(std::u16string_view text) {
  return utf8_escaped(text, kQueryValueKeeps);
}

std::u16string decode_name(std::u16string_view text) {
  std::u16string out(text);
  for (size_t at = out.find(u'%'); at != std::u16string::npos; at = out.find(u'%', at + 1)) {
    const int byte = escape_at(out, at);
    if (byte < 0) continue;
    if (byte < 128) {
      out = replace_all(out, out.substr(at, 3), std::u16string(1, static_cast<char16_t>(byte)));
      continue;
    }
    const int second = escape_at(out, at + 3);
    if (byte >= 0xC2 && byte <= 0xDF && second >= 0x80 && second <= 0xBF) {
      const char16_t decoded = static_cast<char16_t>(((byte & 0x1F) << 6) | (second & 0x3F));
      out.replace(at, 6, 1, decoded);
    }
  }
  return out;
}

}  // namespace qv::ui
