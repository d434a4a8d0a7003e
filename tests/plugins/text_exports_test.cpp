// The text services of the staged plug-ins, called through their exports.
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/download.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_abi.h"
#include "tests/plugins/plugin_test_support.h"

namespace qv::plugin::testing {
namespace {

using TextFn = const char16_t* (*)(const char16_t*);
using GetStringFn = const char16_t* (*)(const char16_t*, const char16_t*, const char16_t*,
                                        intptr_t);
using PokeStringFn = intptr_t (*)(void*, const char16_t*, intptr_t, intptr_t);
using AllocateFn = void* (*)(intptr_t);
using RecordFn = intptr_t (*)(DownloadRecord*);
using FolderFn = const char16_t* (*)(intptr_t);
using LanguageFn = intptr_t (*)(const char16_t*);

// Looks up the export by name and returns "<missing>" when it is absent, so a missing export fails
// the comparison instead of calling a null pointer. The result is copied into a std::u16string at
// once, before another call can replace the text it points to.
std::u16string call(const char* plugin, const char* name, const std::u16string& text) {
  auto fn = export_of<TextFn>(load_plugin(plugin), name);
  return fn ? std::u16string(fn(text.c_str())) : u"<missing>";
}

// Comparisons go through UTF-8 so that gtest prints the texts readably when a case fails.
std::string utf8(std::u16string_view text) {
  return text::utf16_to_utf8(text);
}

// ---- GetString: the two end-marker rules.

struct GetStringCase {
  const char16_t* text;
  const char16_t* start;
  const char16_t* end;
  intptr_t start_pos;
  const char16_t* without_skip;  // tarvik, lunbi, pelvar
  const char16_t* with_skip;     // wrenlo, osprel, kestane
};

// Each case gives the result under both rules. Under the skipping rule the search for the end
// marker begins one character after the start marker ends, so an end marker right there is passed
// over. In "<b></b>x</b>" the text starts at index 3 and the search starts at 4, so the "</b>" at
// 3 is missed and the one at 8 ends the result, giving "</b>x". Without the skip that first "</b>"
// ends an empty result. A missing start or end marker gives "" under both rules, and start_pos 0
// reads like 1.
const GetStringCase kGetStringCases[] = {
    {u"<b>one</b>", u"<b>", u"</b>", 0, u"one", u"one"},
    // The end marker right after the start marker, and once more later.
    {u"<b></b>x</b>", u"<b>", u"</b>", 0, u"", u"</b>x"},
    {u"a=\"\" b=\"x\"", u"=\"", u"\"", 0, u"", u"\" b="},
    {u"no markers here", u"<b>", u"</b>", 0, u"", u""},
    {u"<b>never closed", u"<b>", u"</b>", 0, u"", u""},
    {u"<b></b>", u"<b>", u"</b>", 0, u"", u""},
    // start_pos is 1-based: from the second character the first start marker is passed over.
    {u"<b>a</b><b>c</b>", u"<b>", u"</b>", 2, u"c", u"c"},
    {u"<b>a</b><b>c</b>", u"<b>", u"</b>", 1, u"a", u"a"},
    {u"<b>a</b><b>c</b>", u"<b>", u"</b>", 99, u"", u""},
};

TEST(GetStringTest, EndMarkerRulesOfEachPlugin) {
  for (const char* plugin : kSitePlugins) {
    // The three plug-ins named here use the skipping rule; every other plug-in in kSitePlugins is
    // held to the other one.
    const bool skips = std::string(plugin) == "wrenlo" || std::string(plugin) == "osprel" ||
                       std::string(plugin) == "kestane";
    auto get_string = export_of<GetStringFn>(load_plugin(plugin), "GetString");
    ASSERT_NE(get_string, nullptr);
    for (const GetStringCase& c : kGetStringCases) {
      // The message names the plug-in, the text and start_pos, since all plug-ins and cases run in
      // one test.
      EXPECT_EQ(utf8(get_string(c.text, c.start, c.end, c.start_pos)),
                utf8(skips ? c.with_skip : c.without_skip))
          << plugin << ": " << utf8(c.text) << " from " << c.start_pos;
    }
  }
}

TEST(GetStringTest, ResultIsAPerThreadTextTheNextCallReplaces) {
  auto get_string = export_of<GetStringFn>(load_plugin("tarvik"), "GetString");
  ASSERT_NE(get_string, nullptr);
  // first points at text the plug-in holds, which the next call is expected to replace, so its
  // content is compared right away.
  const char16_t* first = get_string(u"(abc)", u"(", u")", 0);
  EXPECT_EQ(std::u16string(first), u"abc");
  // A result may be handed straight back in: the arguments are copied first.
  EXPECT_EQ(std::u16string(get_string(first, u"a", u"c", 0)), u"b");
}

// ---- PokeString: the byte limit in each format.

struct PokeCase {
  const char* name;
  std::u16string text;
  intptr_t max_bytes;
  intptr_t format;
  std::string written;  // the bytes written, terminator included
};

// The limit counts text bytes only, and the terminator is added after it: two bytes in UTF-16, one
// otherwise. utf16_limit_10 fits five units and writes 12 bytes, while a limit of 9 rounds down to
// four whole units and 10 bytes. A surrogate pair that would end past 6 bytes is dropped whole. In
// UTF-8 "a" plus "é" (3 bytes) fit in 5, but "€" needs 3 more and is left out. ANSI writes one
// byte per character and '?' for one outside the code page, and a format value of 7 is treated as
// ANSI. A limit of -1 writes everything.
const std::vector<PokeCase> kPokeCases = {
    {"utf16_limit_10", u"abcdefgh", 10, kFormatUtf16, std::string("a\0b\0c\0d\0e\0\0\0", 12)},
    {"utf16_limit_9_odd", u"abcdefgh", 9, kFormatUtf16, std::string("a\0b\0c\0d\0\0\0", 10)},
    {"utf16_pair_kept_whole", u"ab\U0001F600", 6, kFormatUtf16, std::string("a\0b\0\0\0", 6)},
    {"utf16_whole", u"ab\U0001F600", -1, kFormatUtf16,
     std::string("a\0b\0\x3D\xD8\x00\xDE\0\0", 10)},
    {"utf16_limit_0", u"abc", 0, kFormatUtf16, std::string("\0\0", 2)},
    {"utf8_cuts_multibyte_wholly", u"a\u00E9\u20AC", 5, kFormatUtf8, std::string("a\xC3\xA9\0", 4)},
    {"utf8_limit_2", u"a\u00E9\u20AC", 2, kFormatUtf8, std::string("a\0", 2)},
    {"utf8_exact", u"a\u00E9\u20AC", 6, kFormatUtf8, std::string("a\xC3\xA9\xE2\x82\xAC\0", 7)},
    {"utf8_whole", u"a\u00E9\u20AC", -1, kFormatUtf8, std::string("a\xC3\xA9\xE2\x82\xAC\0", 7)},
    {"ansi_limit_2", u"a\u00E9\u20AC", 2, kFormatAnsi, std::string("a\xE9\0", 3)},
    {"ansi_whole", u"a\u00E9\u20AC", -1, kFormatAnsi, std::string("a\xE9?\0", 4)},
    {"ansi_any_other_format", u"xyz", 2, 7, std::string("xy\0", 3)},
};

// Makes gtest print a case by its name instead of its bytes.
void PrintTo(const PokeCase& c, std::ostream* os) {
  *os << c.name;
}

class PokeStringTest : public ::testing::TestWithParam<PokeCase> {};

TEST_P(PokeStringTest, WritesTheFittingTextAndItsTerminator) {
  const PokeCase& c = GetParam();
  // Both plug-ins must write the same bytes for every case.
  for (const char* plugin : {"wrenlo", "lunbi"}) {
    auto poke = export_of<PokeStringFn>(load_plugin(plugin), "PokeString");
    ASSERT_NE(poke, nullptr);
    // The block is filled with 0xAA first, so every byte the call writes shows, zeros included; 64
    // bytes hold the longest case.
    std::string block(64, '\xAA');
    // PokeString is expected to answer 0 in every case.
    EXPECT_EQ(poke(block.data(), c.text.c_str(), c.max_bytes, c.format), 0);
    EXPECT_EQ(block.substr(0, c.written.size()), c.written) << plugin;
    // Nothing past the terminator.
    EXPECT_EQ(block.substr(c.written.size()), std::string(64 - c.written.size(), '\xAA')) << plugin;
  }
}

// The name generator makes each case appear under its own name, e.g.
// Formats/PokeStringTest.WritesTheFittingTextAndItsTerminator/utf8_exact.
INSTANTIATE_TEST_SUITE_P(Formats, PokeStringTest, ::testing::ValuesIn(kPokeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ReplaceHTMLStrings: the short and the extended list.

TEST(ReplaceHtmlStringsTest, ShortAndExtendedLists) {
  struct Case {
    std::u16string text;
    std::u16string short_list;
    std::u16string extended_list;
  };
  // Both lists decode &amp;, &#33;, &lt; and &uuml;. Only the extended list also knows &ndash; (a
  // plain '-'), &eacute; and &ocirc;, which the short list leaves as written.
  const Case cases[] = {
      {u"a &ndash; b", u"a &ndash; b", u"a - b"},
      {u"caf&eacute; &ocirc;", u"caf&eacute; &ocirc;", u"caf\u00E9 \u00F4"},
      {u"Tom &amp; Jerry&#33; &lt;3", u"Tom & Jerry! <3", u"Tom & Jerry! <3"},
      {u"m&uuml;de", u"m\u00FCde", u"m\u00FCde"},
      // No percent decoding in the plug-ins.
      {u"a%20b", u"a%20b", u"a%20b"},
  };
  for (const char* plugin : kSitePlugins) {
    const std::string name = plugin;
    // The plug-ins named here use the extended list; the rest of kSitePlugins use the short one.
    const bool extended = name == "tarvik" || name == "lunbi" || name == "pelvar";
    for (const Case& c : cases) {
      EXPECT_EQ(utf8(call(plugin, "ReplaceHTMLStrings", c.text)),
                utf8(extended ? c.extended_list : c.short_list))
          << plugin << ": " << utf8(c.text);
    }
  }
}

// ---- PHP escapes.

TEST(PhpStringsTest, ReplacePHPStringsDecodesUpperCaseEscapesFromTheTopCode) {
  // The expectations fit a decoder that tries each code from 255 down to 0 and replaces "%" plus
  // its upper-case hex with no leading zero. For "%2f%2F", code 47 turns "%2F" into '/', and later
  // code 2 turns "%2" into U+0002 and leaves the "f". In "%0A" no form matches until code 0, whose
  // "%0" is dropped, leaving "A". A "%" with no hex after it stays.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"%41%42", u"AB"},
      // Lower-case digits are no escape of their byte: only the one-digit "%4" and "%2" are.
      {u"%4a", u"\u0004a"},
      {u"%2f%2F", u"\u0002f/"},
      {u"%0A", u"A"},    // the leading-zero form is not an escape; "%0" goes last
      {u"%9x", u"\tx"},  // one digit
      {u"%FF%E9", u"\u00FF\u00E9"},
      {u"50%", u"50%"},
      {u"a%0b", u"ab"},  // code 0 becomes nothing
      {u"", u""},
  };
  // osprel, lunbi and pelvar are expected to decode alike.
  for (const char* plugin : {"osprel", "lunbi", "pelvar"}) {
    for (const auto& [text, expected] : cases) {
      EXPECT_EQ(utf8(call(plugin, "ReplacePHPStrings", text)), utf8(expected))
          << plugin << ": " << utf8(text);
    }
  }
}

TEST(PhpStringsTest, MakePHPStringAndItsRoundTrip) {
  // The encoder writes the form the decoder reads: upper-case hex without a leading zero ("%9" for
  // a tab) and one escape per code-page character. A character beyond the code page, such as '€',
  // becomes '?' (%3F).
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"A", u"%41"},     {u"\t", u"%9"},
      {u"\tA", u"%9%41"}, {u"\u00E9 \u20AC", u"%E9%20%3F"},  // beyond the code page: '?'
      {u"", u""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(utf8(call("osprel", "MakePHPString", text)), utf8(expected)) << utf8(text);
  }
  // Every text here lies within the code page, so decoding what MakePHPString gives must return it
  // unchanged. "\tA" checks that the short "%9" next to "%41" decodes back to the same two
  // characters.
  for (std::u16string text : {u"\tA", u"Hello World!", u"x=1&y=2", u"\u00E9t\u00E9"}) {
    const std::u16string escaped = call("osprel", "MakePHPString", text);
    EXPECT_EQ(utf8(call("osprel", "ReplacePHPStrings", escaped)), utf8(text)) << utf8(escaped);
  }
}

TEST(PhpStringsTest, OsprelStringEscapesTheUtf8Bytes) {
  // Unlike MakePHPString, every character is escaped from its UTF-8 bytes, always with two hex
  // digits, so "é" gives two escapes and "€" three.
  EXPECT_EQ(utf8(call("osprel", "OsprelString", u"a b")), "%61%20%62");
  EXPECT_EQ(utf8(call("osprel", "OsprelString", u"\u00E9\u20AC")), "%C3%A9%E2%82%AC");
  EXPECT_EQ(utf8(call("osprel", "OsprelString", u"")), "");
}

// ---- Code pages.

TEST(ConversionTest, UniToUtf8GivesOneCharacterPerByte) {
  // Each UTF-8 byte becomes one char16_t of the same value, so the result is UTF-8 read as
  // Latin-1. The surrogate pair of U+1F600 gives its four bytes as four characters.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"abc", u"abc"},
      {u"\u00E9", u"\u00C3\u00A9"},
      {u"a\u20AC", u"a\u00E2\u0082\u00AC"},
      {u"\U0001F600", u"\u00F0\u009F\u0098\u0080"},
      {u"", u""},
  };
  for (const char* plugin : {"tarvik", "osprel", "kestane", "lunbi", "pelvar"}) {
    for (const auto& [text, expected] : cases) {
      EXPECT_EQ(call(plugin, "UNItoUTF8", text), expected) << plugin << ": " << utf8(text);
    }
  }
}

TEST(ConversionTest, UniToAsciiReturnsZeroTerminatedCodePageBytes) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"plain", "plain"},
      {u"a\u00E9\u20AC", "a\xE9?"},
      {u"", ""},
  };
  for (const char* plugin : {"tarvik", "lunbi", "pelvar"}) {
    auto to_ascii = export_of<TextFn>(load_plugin(plugin), "UniToAscii");
    ASSERT_NE(to_ascii, nullptr);
    for (const auto& [text, expected] : cases) {
      // The export's type says char16_t, but the result is read as single bytes ending in one zero
      // byte; '€' again becomes '?'.
      const char* bytes = reinterpret_cast<const char*>(to_ascii(text.c_str()));
      EXPECT_EQ(std::string(bytes), expected) << plugin;
    }
  }
}

// A record as a download leaves it: the bytes, a 16-bit zero, capacity + 2 bytes in all.
DownloadRecord record_of(const std::string& bytes, intptr_t capacity) {
  // calloc zeroes the whole block, so the two bytes after the copied data already form the
  // terminator. length is the byte count of the data alone.
  DownloadRecord record{std::calloc(static_cast<size_t>(capacity) + 2, 1),
                        static_cast<intptr_t>(bytes.size()), capacity};
  std::memcpy(record.block, bytes.data(), bytes.size());
  return record;
}

TEST(ConversionTest, Utf8ToUniMemConvertsTheBlockInPlace) {
  struct Case {
    const char* name;
    std::string bytes;
    intptr_t capacity;
    std::u16string text;
    intptr_t capacity_after;
  };
  // The cases fit capacity_after = min(capacity, 2 × units + 8). "stops_at_zero" keeps 2 units, 4
  // bytes, and gets capacity 12. "empty" gets 8. "grows" keeps its own 4, because 8 + 8 = 16 is
  // larger. Conversion stops at the first zero byte and turns an invalid byte into U+FFFD.
  const Case cases[] = {
      // A large block shrinks: the capacity may not claim more than the new block (6 + 10 - 2).
      {"shrinks", "a\xC3\xA9\xE2\x82\xAC", kInitialCapacity, u"a\u00E9\u20AC", 14},
      // A small block grows; its capacity still fits the new one.
      {"grows", "abcd", 4, u"abcd", 4},
      {"stops_at_zero", std::string("ab\0cd", 5), 100, u"ab", 12},
      {"malformed", "x\xFFy", 100, u"x\uFFFDy", 14},
      {"empty", "", 100, u"", 8},
  };
  for (const char* plugin : {"tarvik", "osprel", "kestane", "lunbi", "pelvar"}) {
    auto convert = export_of<RecordFn>(load_plugin(plugin), "UTF8toUNImem");
    ASSERT_NE(convert, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(plugin) + " " + c.name);
      DownloadRecord record = record_of(c.bytes, c.capacity);
      const intptr_t length = static_cast<intptr_t>(c.text.size() * 2);
      EXPECT_EQ(convert(&record), length);
      EXPECT_EQ(record.length, length);
      EXPECT_EQ(record.capacity, c.capacity_after);
      EXPECT_EQ(std::memcmp(record.block, c.text.data(), c.text.size() * 2), 0);
      char16_t terminator;
      // Copied out with memcpy because block + length need not be aligned for a char16_t read.
      std::memcpy(&terminator, static_cast<char*>(record.block) + length, 2);
      EXPECT_EQ(terminator, u'\0');
      // The whole of capacity + 2 bytes is there to write (AddressSanitizer checks the rest).
      EXPECT_GE(malloc_usable_size(record.block), static_cast<size_t>(record.capacity) + 2);
      // Writes every byte the record now claims.
      std::memset(record.block, 'z', static_cast<size_t>(record.capacity) + 2);
      // The converted block is released with std::free, so the plug-in has to hand back memory
      // from the C allocator.
      std::free(record.block);
    }
  }
}

// ---- Small services.

TEST(SmallServicesTest, MakeFileNameRemovesTheNineCharacters) {
  EXPECT_EQ(utf8(call("kestane", "MakeFileName", u"a\\b/c:d*e?f\"g<h>i|j")), "abcdefghij");
  EXPECT_EQ(utf8(call("kestane", "MakeFileName", u"Song - Artist (Live).mp4")),
            "Song - Artist (Live).mp4");
  // A name made only of removed characters becomes empty.
  EXPECT_EQ(utf8(call("kestane", "MakeFileName", u"??")), "");
}

TEST(SmallServicesTest, RemoveDoubleSpace) {
  // Only spaces are collapsed and trimmed at both ends. Tabs are left as they are, and a text of
  // spaces alone becomes empty.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"  a   b  c  ", u"a b c"},
      {u"a  b", u"a b"},
      {u"a\t\tb", u"a\t\tb"},
      {u"     ", u""},
      {u"", u""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(utf8(call("osprel", "RemoveDoubleSpace", text)), utf8(expected)) << utf8(text);
  }
}

TEST(SmallServicesTest, GetSpecialeFolder) {
  auto folder = export_of<FolderFn>(load_plugin("wrenlo"), "GetSpecialeFolder");
  ASSERT_NE(folder, nullptr);
  // HOME is set for the whole test; the inner scopes set or unset the XDG variables and restore
  // them on leaving.
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    ScopedEnv documents("XDG_DOCUMENTS_DIR", "/srv/docs/");
    // Each answer ends in '/', and a value that already ends in one, as XDG_DOCUMENTS_DIR does
    // here, does not get a second.
    EXPECT_EQ(utf8(folder(26)), "/srv/data/");
    EXPECT_EQ(utf8(folder(5)), "/srv/docs/");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", nullptr);
    // With the XDG variables unset, both folders fall back to paths under HOME.
    EXPECT_EQ(utf8(folder(26)), "/home/tester/.local/share/");
    EXPECT_EQ(utf8(folder(5)), "/home/tester/Documents/");
  }
  // This folder does not depend on the environment.
  EXPECT_EQ(utf8(folder(24)), "/etc/xdg/autostart/");
  // Any other number, negative ones included, gives an empty text.
  for (intptr_t other : {0, 7, 25, -1}) EXPECT_EQ(utf8(folder(other)), "") << other;
}

TEST(SmallServicesTest, AllocateMemorySaveGivesZeroFilledBlocks) {
  for (const char* plugin : kSitePlugins) {
    auto allocate = export_of<AllocateFn>(load_plugin(plugin), "AllocateMemorySave");
    ASSERT_NE(allocate, nullptr);
    // A size of zero or below gives null instead of a block.
    EXPECT_EQ(allocate(0), nullptr);
    EXPECT_EQ(allocate(-8), nullptr);
    auto* block = static_cast<unsigned char*>(allocate(4096));
    ASSERT_NE(block, nullptr);
    // ASSERT stops at the first nonzero byte, so a bad block reports one index rather than
    // thousands.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << plugin << " " << i;
    // Freed with std::free, so the block has to come from the C allocator.
    std::free(block);
  }
}

TEST(SmallServicesTest, SetLanguageAnswersZero) {
  for (const char* plugin : kSitePlugins) {
    auto set_language = export_of<LanguageFn>(load_plugin(plugin), "SetLanguage");
    ASSERT_NE(set_language, nullptr);
    // The answer is 0 whatever the text, and even for null.
    EXPECT_EQ(set_language(u"one\x01two"), 0) << plugin;
    EXPECT_EQ(set_language(nullptr), 0) << plugin;
  }
}

}  // namespace
}  // namespace qv::plugin::testing
