/*
 * Decodes scraped text in fixed stages: an optional percent pass, then replacement of named
 * references from one of three ordered lists, then removal of "<wbr>", then one pass over decimal
 * references. The lists are constant tables exposed as spans. kShortReferences is a subspan of
 * kFull, so the two share the same rows. Each stage works on the previous stage's output, so the
 * order of stages and of rows decides the result.
 */
#include "common/html_decode.h"

#include "common/markers.h"

namespace qv {
namespace {

// Forms with ";" come before the forms without it, so a complete reference is never split by
// its shorter form.
constexpr NamedReference kFull[] = {
    {u"&ndash;", 150},  {u"&mdash;", 151},  {u"&atilde;", 227}, {u"&auml;", 228},
    {u"&Auml;", 196},   {u"&uuml;", 252},   {u"&Uuml;", 220},   {u"&ouml;", 246},
    {u"&Ouml;", 214},   {u"&iuml;", 239},   {u"&Iuml;", 207},   {u"&szlig;", 223},
    {u"&dagger;", 134}, {u"&Dagger;", 135}, {u"&yen;", 165},    {u"&pound;", 163},
    {u"&iexcl;", 161},  {u"&sect;", 167},   {u"&uml;", 168},    {u"&copy;", 169},
    {u"&amp;", 38},     {u"&quot;", 34},    {u"&laquo;", 171},  {u"&reg;", 174},
    {u"&deg;", 176},    {u"&gt;", 62},      {u"&lt;", 60},      {u"&ccedil;", 231},
    {u"&auml", 228},    {u"&Auml", 196},    {u"&uuml", 252},    {u"&Uuml", 220},
    {u"&ouml", 246},    {u"&Ouml", 214},    {u"&iuml", 239},    {u"&Iuml", 207},
    {u"&szlig", 223},   {u"&dagger", 134},  {u"&Dagger", 135},  {u"&Icirc;", 206},
    {u"&icirc;", 238},  {u"&Ecirc;", 202},  {u"&ecirc;", 234},  {u"&eacute;", 233},
    {u"&egrave;", 232}, {u"&aacute;", 225}, {u"&agrave;", 224},
};
// Guards the row count that the spans and the short list's subspan rely on.
static_assert(std::size(kFull) == 47);

// Rows 4 to 28, "&acute;", rows 29 to 39, "&acute", rows 40 to 47, "&ocirc;", and "&ndash;" as
// a plain hyphen.
constexpr NamedReference kExtended[] = {
    {u"&auml;", 228},   {u"&Auml;", 196},   {u"&uuml;", 252},   {u"&Uuml;", 220},
    {u"&ouml;", 246},   {u"&Ouml;", 214},   {u"&iuml;", 239},   {u"&Iuml;", 207},
    {u"&szlig;", 223},  {u"&dagger;", 134}, {u"&Dagger;", 135}, {u"&yen;", 165},
    {u"&pound;", 163},  {u"&iexcl;", 161},  {u"&sect;", 167},   {u"&uml;", 168},
    {u"&copy;", 169},   {u"&amp;", 38},     {u"&quot;", 34},    {u"&laquo;", 171},
    {u"&reg;", 174},    {u"&deg;", 176},    {u"&gt;", 62},      {u"&lt;", 60},
    {u"&ccedil;", 231}, {u"&acute;", 180},  {u"&auml", 228},    {u"&Auml", 196},
    {u"&uuml", 252},    {u"&Uuml", 220},    {u"&ouml", 246},    {u"&Ouml", 214},
    {u"&iuml", 239},    {u"&Iuml", 207},    {u"&szlig", 223},   {u"&dagger", 134},
    {u"&Dagger", 135},  {u"&acute", 180},   {u"&Icirc;", 206},  {u"&icirc;", 238},
    {u"&Ecirc;", 202},  {u"&ecirc;", 234},  {u"&eacute;", 233}, {u"&egrave;", 232},
    {u"&aacute;", 225}, {u"&agrave;", 224}, {u"&ocirc;", 244},  {u"&ndash;", u'-'},
};
static_assert(std::size(kExtended) == 48);

// -1 marks a character that is not hexadecimal, which percent_decode treats as the end of the
// text.
int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

const std::span<const NamedReference> kFullReferences{kFull};
// The short list is rows 4 to 39 of the full one.
const std::span<const NamedReference> kShortReferences = std::span<const NamedReference>(kFull).subspan(3, 36);
const std::span<const NamedReference> kExtendedReferences{kExtended};

std::u16string percent_decode(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'+') {
      out.push_back(u' ');
    } else if (c == u'%') {
      // Both digits are checked against the length, so a "%" among the last two characters ends
      // the text: "ab%4" gives "ab".
      const int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) break;
      // Each escape gives one character from 0 to 255; "%C3%A9" gives two characters, not one
      // combined one.
      const char16_t decoded = static_cast<char16_t>(hi * 16 + lo);
      if (decoded == 0) break;
      out.push_back(decoded);
      // Skips the two digits; the loop's own increment skips the "%".
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string replace_named_references(std::u16string_view text,
                                        std::span<const NamedReference> list) {
  std::u16string out(text);
  for (const NamedReference& ref : list) {
    // Skipping absent names avoids rebuilding the text for every row.
    if (out.find(ref.name) == std::u16string::npos) continue;
    // Each row works on the output of the rows before it, so in the full list "&amp;lt;" becomes
    // "&lt;" at row 21 and then "<" at row 27.
    out = replace_all(out, ref.name, std::u16string_view(&ref.value, 1));
  }
  return out;
}

std::u16string decode_numeric_references(std::u16string_view text) {
  std::u16string out(text);
  // The pass count is fixed from the occurrences before decoding, so the loop ends even when
  // decoding produces new "&#" pairs.
  const size_t passes = count_of(out, u"&#");
  size_t search = 0;
  for (size_t n = 0; n < passes; ++n) {
    const size_t at = out.find(u"&#", search);
    if (at == std::u16string::npos) break;
    size_t end = at + 2;
    uint32_t value = 0;  // only the low 16 bits matter
    while (end < out.size() && out[end] >= u'0' && out[end] <= u'9') {
      // Masking at each step keeps value below 65536 and yields the value modulo 65536: "&#65601;"
      // decodes to "A" (65601 − 65536 = 65).
      value = (value * 10 + (out[end] - u'0')) & 0xFFFF;
      ++end;
    }
    if (end < out.size() && out[end] == u';') ++end;
    const char16_t decoded = static_cast<char16_t>(value);
    // A zero value removes the reference entirely, so "&#;" and "&#65536;" both vanish.
    out.replace(at, end - at, decoded != 0 ? std::u16string_view(&decoded, 1) : u"");
    // Resuming one past the start skips the character just produced, so "&#38;#65;" becomes
    // "&#65;" and stays that way.
    search = at + 1;
  }
  return out;
}

std::u16string decode_html(std::u16string_view text, std::span<const NamedReference> list,
                           bool percent_first) {
  // Percent decoding first lets escaped references such as "%26lt;" be replaced as named ones
  // afterwards.
  std::u16string out = percent_first ? percent_decode(text) : std::u16string(text);
  out = replace_named_references(out, list);
  out = replace_all(out, u"<wbr>", u"");
  return decode_numeric_references(out);
}

std::u16string ReplaceHTMLStrings(std::u16string_view text) {
  return decode_html(text, kFullReferences, /*percent_first=*/true);
}

std::u16string decode_html_text(std::u16string_view text) {
  return decode_html(text, kFullReferences, /*percent_first=*/false);
}

}  // namespace qv
