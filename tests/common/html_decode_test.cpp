#include "common/html_decode.h"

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

}  // namespace
}  // namespace qv
