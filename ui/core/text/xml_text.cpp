/*
 * Decodes text taken from XML. A text that is one whole CDATA section comes back as its content.
 * Any other text has its numeric character references and the five predefined entity references
 * replaced. Each "&" is matched with a ";" at most 32 characters further on. A reference that does
 * not decode leaves its "&" in place, and the characters after it are read again as plain text.
 */
#include "ui/core/text/xml_text.h"

#include <cstdint>
#include <optional>

namespace qv::ui {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr std::u16string_view kCdataStart = u"<![CDATA[";
constexpr std::u16string_view kCdataEnd = u"]]>";
// The most characters between a reference's "&" and its ";" that are looked at.
constexpr size_t kLongestReference = 32;

struct Named {
  std::u16string_view name;  // between "&" and ";"
  char16_t value;
};
constexpr Named kPredefined[] = {
    {u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"apos", u'\''},
};

// Accepts 0-9, a-f and A-F, then rejects any digit not below the base, so "a" is not a decimal
// digit.
int digit_value(char16_t c, int base) {
  int value = -1;
  if (c >= u'0' && c <= u'9') value = c - u'0';
  if (c >= u'a' && c <= u'f') value = c - u'a' + 10;
  if (c >= u'A' && c <= u'F') value = c - u'A' + 10;
  return value < base ? value : -1;
}

// The code point of a character reference's body ("#65", "#x41"); nothing when it is none.
std::optional<uint32_t> character_reference(std::u16string_view body) {
  // A body needs "#" and at least one more character; "#" alone, or "#x" with no digits, is not a
  // reference.
  if (body.size() < 2 || body[0] != u'#') return std::nullopt;
  const bool hex = body[1] == u'x' || body[1] == u'X';
  const std::u16string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  const int base = hex ? 16 : 10;
  uint32_t value = 0;
  for (char16_t c : digits) {
    const int digit = digit_value(c, base);
    if (digit < 0) return std::nullopt;
    // Once out of range it stays there, however many digits follow.
    if (value <= 0x10FFFF)
      value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
  }
  return value;
}

void append_code_point(std::u16string& out, uint32_t code) {
  // Zero, values past U+10FFFF and surrogate codes become U+FFFD. For &#x1F600;, subtracting
  // 0x10000 leaves 0xF600, which gives the pair 0xD83D and 0xDE00.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
    out += kReplacement;
  } else if (code > 0xFFFF) {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<char16_t>(code);
  }
}

}  // namespace

std::u16string decode_xml_text(std::u16string_view text) {
  if (text.starts_with(kCdataStart) && text.ends_with(kCdataEnd) &&
      text.size() >= kCdataStart.size() + kCdataEnd.size()) {
    return std::u16string(
        text.substr(kCdataStart.size(), text.size() - kCdataStart.size() - kCdataEnd.size()));
  }
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out += text[i];
      continue;
    }
    // A reference is short: its ";" comes within a few characters.
    const size_t end = text.substr(i + 1, kLongestReference).find(u';');
    bool decoded = false;
    if (end != std::u16string_view::npos) {
      const std::u16string_view body = text.substr(i + 1, end);
      if (const std::optional<uint32_t> code = character_reference(body)) {
        append_code_point(out, *code);
        decoded = true;
      } else {
        for (const Named& named : kPredefined) {
          if (body == named.name) {
            out += named.value;
            decoded = true;
            break;
          }
        }
      }
      // Skips the body and its ";". For "&lt;", end is 2, so i moves three past the "&" and the
      // loop's increment lands after the ";".
      if (decoded) i += end + 1;
    }
    // An unmatched "&" is kept and scanning resumes just after it, so "&foo;" and "a & b" come out
    // unchanged.
    if (!decoded) out += u'&';
  }
  return out;
}

}  // namespace qv::ui
