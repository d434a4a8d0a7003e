#include "common/html_decode.h"
#include "common/url_coding.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// One input through the three forms: the full one (with percent decoding) and the plug-ins'
// short and extended named lists.
struct DecodeCase {
  std::u16string in;
  std::u16string full, short_form, extended;
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c) {
  for (char16_t ch : c.in) os << (ch < 128 ? static_cast<char>(ch) : '?');
  return os;
}

class DecodeHtmlTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeHtmlTest, DecodesInEveryForm) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(ReplaceHTMLStrings(c.in), c.full);
  EXPECT_EQ(decode_html(c.in, kShortReferences, false), c.short_form);
  EXPECT_EQ(decode_html(c.in, kExtendedReferences, false), c.extended);
}

DecodeCase same(std::u16string in, std::u16string out) { return {in, out, out, out}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeHtmlTest,
    testing::Values(
        same(u"", u""), same(u"Salt &amp; Pepper", u"Salt & Pepper"),
        // "&amp;" runs before "&quot;", and after the forms of "&auml;" with ";".
        same(u"&amp;quot;", u"\""), same(u"&amp;auml;", u"\u00E4;"),
        same(u"M&uumlller", u"M\u00FCller"), same(u"M&uuml;ller", u"M\u00FCller"),
        same(u"&lt;b&gt; &copy; &reg; &deg; &szlig; &Dagger;",
             u"<b> \u00A9 \u00AE \u00B0 \u00DF \u0087"),
        // Unknown names stay.
        same(u"&nbsp;&raquo;&apos;", u"&nbsp;&raquo;&apos;"),
        same(u"a<wbr>b<wbr>", u"ab"),
        // The numeric pass.
        same(u"&#39;&#039;", u"''"), same(u"&#65x", u"Ax"), same(u"&#65", u"A"),
        same(u"&#38;#65;", u"&#65;"), same(u"&#x2013;", u"x2013;"), same(u"&#;", u""),
        same(u"&#252;", u"\u00FC"), same(u"&#8211;", u"\u2013"),
        // Low 16 bits: 65601 = 65536 + 65; 65536 has none and is removed.
        same(u"&#65601;", u"A"), same(u"a&#65536;b", u"ab"),
        same(u"&#99999999999999999999999;", u"\uFFFF"),
        // The search goes on one character after the one put in, so after a removed
        // reference the first character of the rest is passed over.
        same(u"&#0;&#65;", u"&#65;"),
        // Only the full form decodes percent escapes; a stray "%" ends its text.
        DecodeCase{u"a+b%20c", u"a b c", u"a+b%20c", u"a+b%20c"},
        DecodeCase{u"100% live", u"100", u"100% live", u"100% live"},
        DecodeCase{u"%41%2b", u"A+", u"%41%2b", u"%41%2b"},
        DecodeCase{u"ab%00cd", u"ab", u"ab%00cd", u"ab%00cd"},
        DecodeCase{u"%26amp%3B", u"&", u"%26amp%3B", u"%26amp%3B"},
        // Names only some lists carry.
        DecodeCase{u"a&ndash;b", u"a\u0096b", u"a&ndash;b", u"a-b"},
        DecodeCase{u"&mdash;&atilde;", u"\u0097\u00E3", u"&mdash;&atilde;", u"&mdash;&atilde;"},
        DecodeCase{u"&eacute;&Icirc;", u"\u00E9\u00CE", u"&eacute;&Icirc;", u"\u00E9\u00CE"},
        DecodeCase{u"&acute;x&acute", u"&acute;x&acute", u"&acute;x&acute", u"\u00B4x\u00B4"},
        DecodeCase{u"&ocirc;", u"&ocirc;", u"&ocirc;", u"\u00F4"}));

TEST(PercentDecodeTest, DecodesOneCharacterPerEscape) {
  EXPECT_EQ(percent_decode(u"a%2Bb+c"), u"a+b c");
  EXPECT_EQ(percent_decode(u"%C3%A4"), u"\u00C3\u00A4");
  EXPECT_EQ(percent_decode(u"x%4"), u"x");
  EXPECT_EQ(percent_decode(u"x%G1y"), u"x");
}

// Page text is the full form less its percent step: names with "%" and "+" stay whole.
TEST(DecodeHtmlTextTest, DecodesReferencesButNoEscapes) {
  const struct {
    std::u16string_view text;
    std::u16string_view decoded;
  } cases[] = {
      {u"100% Rain", u"100% Rain"},
      {u"C# &amp; the +Plus Signs", u"C# & the +Plus Signs"},
      {u"50/50 + 1", u"50/50 + 1"},
      {u"%41", u"%41"},
      {u"Cr&egrave;me&nbsp;&#66;r&ndash;", u"Cr\u00E8me&nbsp;Br\u0096"},
      {u"a<wbr>b", u"ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html_text(c.text), c.decoded);
}

// Names as path segments of an address, and percent-encoding into UTF-8.
TEST(UrlCodingTest, NamesStayWholeInAnAddress) {
  const struct {
    std::u16string_view name;
    std::u16string_view segment;
  } cases[] = {
      {u"vera moss", u"vera+moss"},
      {u"100% rain", u"100%25+rain"},
      {u"c# & the +plus signs", u"c%23+%26+the+%2Bplus+signs"},
      {u"50/50 + 1", u"50%2F50+%2B+1"},
      {u"%41", u"%2541"},
      {u"a?b", u"a%3Fb"},
      {u"zo\u00EB", u"zo%C3%AB"},
      {u"\U0001F3B5", u"%F0%9F%8E%B5"},
      {u"-._~", u"-._~"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_segment_name(c.name), c.segment);
  EXPECT_EQ(percent_encode_utf8(u"a b&c", u"&"), u"a%20b&c");
}

}  // namespace
}  // namespace qv
