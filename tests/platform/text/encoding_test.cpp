/*
 * Tests conversions between UTF-8, UTF-16 and a single-byte ANSI form. Malformed UTF-8 decodes to
 * U+FFFD, unpaired surrogates encode as U+FFFD, and both directions stop at an embedded zero. ANSI
 * maps each byte to the code point of the same value, with '?' for anything above U+00FF.
 */
#include "platform/text/encoding.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

struct Utf8Case {
  std::string bytes;
  std::u16string text;
};

class Utf8DecodeTest : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8DecodeTest, Decodes) { EXPECT_EQ(utf8_to_utf16(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8DecodeTest,
    testing::Values(Utf8Case{"", u""}, Utf8Case{"abc", u"abc"},
                    Utf8Case{"\xC3\xA4rger", u"\u00E4rger"},
                    Utf8Case{"\xE2\x80\x93", u"\u2013"},
                    Utf8Case{"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
                    // Decoding stops at the first zero byte.
                    Utf8Case{std::string("ab\0cd", 5), u"ab"},
                    // A stray continuation byte, a truncated sequence, an overlong form,
                    // an encoded surrogate and a byte that never starts a sequence.
                    Utf8Case{"a\x80z", u"a\uFFFDz"}, Utf8Case{"a\xC3", u"a\uFFFD"},
                    Utf8Case{"a\xE2\x80z", u"a\uFFFDz"}, Utf8Case{"\xC0\xAF", u"\uFFFD\uFFFD"},
                    Utf8Case{"\xED\xA0\x80x", u"\uFFFDx"}, Utf8Case{"\xFFx", u"\uFFFDx"},
                    // Latin-1 bytes that are not UTF-8.
                    Utf8Case{"\xE4rger", u"\uFFFDrger"}));

TEST(EncodingTest, EncodesUtf8AndReplacesUnpairedSurrogates) {
  EXPECT_EQ(utf16_to_utf8(u"\u00C4rger \u2013 \U0001F3B5"), "\xC3\x84rger \xE2\x80\x93 \xF0\x9F\x8E\xB5");
  // 0xD800 with no low half after it and 0xDC00 with no high half before it each become EF BF BD,
  // the UTF-8 form of U+FFFD.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(utf16_to_utf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(utf16_to_utf8(std::u16string_view(u"ab\0cd", 5)), "ab");
}

TEST(EncodingTest, Utf8RoundTripIsExact) {
  const std::u16string text = u"M\u00FCller \u00AB\u2013\u00BB \U0001D11E \u4E2D";
  EXPECT_EQ(utf8_to_utf16(utf16_to_utf8(text)), text);
}

TEST(EncodingTest, AnsiIsLatin1WithQuestionMarkDefault) {
  EXPECT_EQ(to_ansi(u"\u00E4\u00FF\u0100\u2013A"), "\xE4\xFF??A");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // All 256 byte values survive from_ansi followed by to_ansi, and 0x96 maps to U+0096, not to a
  // dash.
  EXPECT_EQ(to_ansi(from_ansi(all)), all);
  EXPECT_EQ(from_ansi("\x96"), u"\u0096");
}

TEST(EncodingTest, ZviewAcceptsNull) {
  EXPECT_TRUE(zview(nullptr).empty());
  EXPECT_EQ(zview(u"abc"), u"abc");
}

}  // namespace
}  // namespace qv::text
