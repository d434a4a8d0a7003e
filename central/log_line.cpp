/*
 * Makes any string fit to stand in a log line. Plain printable ASCII within the length limit is
 * returned as it is. Other input is decoded to UTF-16: valid surrogate pairs and ordinary
 * characters are copied, the listed ones become "\x{HEX}" or a doubled backslash, and output stops
 * after kLongestLogLine characters.
 */
#include "central/log_line.h"

#include <algorithm>
#include <cstdio>

#include "platform/text/encoding.h"

namespace qv::central {
namespace {

bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF ||
         c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF) || c == U'\\';
}

}  // namespace

std::string printable_line(std::string_view utf8) {
  // Most lines are plain printable ASCII: they stand as they are.
  if (utf8.size() <= kLongestLogLine && std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '\\';
      })) {
    return std::string(utf8);
  }
  const std::u16string text = text::utf8_to_utf16(utf8);
  std::u16string out;
  size_t shown = 0;
  // shown counts characters, not code units. A surrogate pair counts once, and so does an escape
  // although it writes several characters: 1,500 "é" keep the first 1,000.
  for (size_t i = 0; i < text.size() && shown < kLongestLogLine; ++i, ++shown) {
    char32_t c = text[i];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    if (pair) {
      out += text[i];
      out += text[++i];
      continue;
    }
    if (!needs_escape(c)) {
      out += static_cast<char16_t>(c);
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, c == U'\\' ? "\\\\" : "\\x{%X}", static_cast<unsigned>(c));
    for (const char* p = escape; *p; ++p) out += static_cast<char16_t>(*p);
  }
  std::string line = text::utf16_to_utf8(out);
  if (shown < text.size() && shown >= kLongestLogLine) line += "...";
  return line;
}

}  // namespace qv::central
