#include "platform/text/lowercase.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

TEST(LowercaseTest, UsesSimpleCaseMappingPerCodePoint) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u"ABBA - Waterloo", u"abba - waterloo"},
      {u"\u00C4RGER \u00D6L \u00DC", u"\u00E4rger \u00F6l \u00FC"},
      // Simple mapping: one code point stays one code point (no final-sigma or
      // dotted-I expansion).
      {u"\u03A3\u039F\u03A3", u"\u03C3\u03BF\u03C3"},
      {u"\u0130", u"i"},
      // A code point outside the basic plane, written as a surrogate pair.
      {u"\U00010400", u"\U00010428"},
      {u"\u00DF\u4E2D1!", u"\u00DF\u4E2D1!"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.in), c.out);
}

}  // namespace
}  // namespace qv::text
