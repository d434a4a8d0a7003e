/*
 * Text conversions for the generated pages. The escapes and the slug work byte by byte. The
 * reference-producing conversions walk code points, through UTF-16 from the platform text library.
 */
#include "testworld/web/page_text.h"

#include <httplib.h>

#include <cctype>

#include "platform/text/encoding.h"

namespace qv::web {
namespace {

// Calls fn with each code point of UTF-8 text (malformed bytes as U+FFFD).
template <typename Fn>
void for_each_code_point(std::string_view utf8, Fn fn) {
  const std::u16string wide = text::utf8_to_utf16(utf8);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    // A high surrogate and the unit after it combine into one code point. D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    fn(c);
  }
}

std::string reference(char32_t c) {
  // The code point in decimal, e.g. U+00E9 gives "&#233;".
  return "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#039;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string html_escape_ascii(std::string_view utf8) {
  std::string out;
  for_each_code_point(utf8, [&](char32_t c) {
    // ASCII goes through html_escape one character at a time, so markup characters are still
    // escaped.
    if (c < 0x80) out += html_escape(std::string(1, static_cast<char>(c)));
    else out += reference(c);
  });
  return out;
}

std::string percent_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    // The c < 0x80 test keeps locale letters above ASCII out. A space gives "%20", and UTF-8 "é"
    // (C3 A9) gives "%C3%A9".
    if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
    else if (c == '.' || c == '_' || c == '-') out += static_cast<char>(c);
    else out += {'%', kHex[c >> 4], kHex[c & 15]};
  }
  return out;
}

std::string latin1_with_references(std::string_view utf8) {
  std::string out;
  for_each_code_point(utf8, [&](char32_t c) {
    // Below U+0100 the code point equals the Latin-1 byte. Markup characters are not escaped here.
    if (c < 0x100) out += static_cast<char>(c);
    else out += reference(c);
  });
  return out;
}

std::string slug(std::string_view text) {
  std::string out;
  bool gap = false;
  for (unsigned char c : text) {
    // The text is walked by bytes, so each byte of a multi-byte character counts as a gap.
    if (c < 0x80 && std::isalnum(c)) {
      // A dash is only written before a kept character once output exists, so leading and trailing
      // separators vanish: "  Hi!" gives "hi".
      if (gap && !out.empty()) out += '-';
      out += static_cast<char>(std::tolower(c));
      gap = false;
    } else {
      gap = true;
    }
  }
  return out.empty() ? "video" : out;
}

std::string group_thousands(long long n, char sep) {
  std::string digits = std::to_string(n);
  // Inserts every three digits from the right and stops at the sign. 1234567 gives "1.234.567",
  // -1234 gives "-1.234", and -123 stays "-123" because the sign is at the insert point.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0 && digits[at - 1] != '-'; at -= 3)
    digits.insert(static_cast<std::size_t>(at), 1, sep);
  return digits;
}

std::string json_escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string form_field(std::string_view form, std::string_view key) {
  while (!form.empty()) {
    const auto amp = form.find('&');
    const std::string_view pair = form.substr(0, amp);
    const auto eq = pair.find('=');
    // With no "=" the whole pair is the key, and that key returns empty. The first matching pair
    // wins.
    if (pair.substr(0, eq) == key) {
      if (eq == std::string_view::npos) return {};
      const std::string value = httplib::detail::decode_url(std::string(pair.substr(eq + 1)), true);
      // Forms posted in the 8-bit code page carry Latin-1 bytes; anything that is not UTF-8
      // is read as Latin-1.
      if (text::utf16_to_utf8(text::utf8_to_utf16(value)) == value) return value;
      return text::utf16_to_utf8(text::from_ansi(value));
    }
    if (amp == std::string_view::npos) break;
    form.remove_prefix(amp + 1);
  }
  // An absent key gives the same empty result as a key with no value.
  return {};
}

}  // namespace qv::web
