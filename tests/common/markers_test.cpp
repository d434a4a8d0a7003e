#include "common/markers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct BetweenCase {
  std::u16string text, start, end;
  size_t start_pos, end_skip;
  std::u16string expected;
};

class TextBetweenTest : public testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetweenTest, FindsTheTextBetweenMarkers) {
  const BetweenCase& c = GetParam();
  EXPECT_EQ(text_between(c.text, c.start, c.end, c.start_pos, c.end_skip), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    testing::Values(
        BetweenCase{u"<b>x</b><b>y</b>", u"<b>", u"</b>", 0, 0, u"x"},
        // The start position is 1-based and the marker may begin exactly there.
        BetweenCase{u"<b>x</b><b>y</b>", u"<b>", u"</b>", 2, 0, u"y"},
        BetweenCase{u"<b>x</b><b>y</b>", u"<b>", u"</b>", 9, 0, u"y"},
        BetweenCase{u"<b>x</b><b>y</b>", u"<b>", u"</b>", 1, 0, u"x"},
        BetweenCase{u"<b>x</b>", u"<b>", u"</b>", 50, 0, u""},
        // Missing markers give empty text.
        BetweenCase{u"<b>x</b>", u"<i>", u"</b>", 0, 0, u""},
        BetweenCase{u"<b>x", u"<b>", u"</b>", 0, 0, u""},
        // The end marker right after the start: empty, unless the end search skips one
        // character, which then reaches the next end marker.
        BetweenCase{u"a\"\"b\"", u"a\"", u"\"", 0, 0, u""},
        BetweenCase{u"a\"\"b\"", u"a\"", u"\"", 0, 1, u"\"b"},
        // The end marker is searched after the start marker only.
        BetweenCase{u"]x[y]", u"[", u"]", 0, 0, u"y"}));

TEST(MarkersTest, SplitsFields) {
  EXPECT_EQ(split_fields(u"a\x01\x01" u"b", u"\x01"), (std::vector<std::u16string>{u"a", u"", u"b"}));
  EXPECT_EQ(split_fields(u"", u","), (std::vector<std::u16string>{u""}));
  EXPECT_EQ(split_fields(u"a,b,", u","), (std::vector<std::u16string>{u"a", u"b", u""}));
  EXPECT_EQ(split_fields(u"a--b", u"--"), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(field_at(u"a\nb\nc", u"\n", 2), u"b");
  EXPECT_EQ(field_at(u"a\nb\nc", u"\n", 4), u"");
  EXPECT_EQ(field_at(u"a\nb\nc", u"\n", 0), u"");
}

TEST(MarkersTest, CountsReplacesAndTrims) {
  EXPECT_EQ(count_of(u"&#1&#2&#", u"&#"), 3u);
  EXPECT_EQ(count_of(u"aaaa", u"aa"), 2u);
  EXPECT_EQ(count_of(u"abc", u""), 0u);
  EXPECT_EQ(replace_all(u"aaaa", u"aa", u"a"), u"aa");
  EXPECT_EQ(replace_all(u"a<wbr>b<wbr>", u"<wbr>", u""), u"ab");
  EXPECT_EQ(replace_all(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(replace_all(u"xax", u"x", u"xx"), u"xxaxx");
  EXPECT_EQ(trim_spaces(u"  a b  "), u"a b");
  EXPECT_EQ(trim_spaces(u"   "), u"");
  // Only spaces are trimmed.
  EXPECT_EQ(trim_spaces(u"\ta\r\n"), u"\ta\r\n");
}

}  // namespace
}  // namespace qv
