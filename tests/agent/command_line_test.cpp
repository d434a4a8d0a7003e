/*
 * Checks the agent's start-up parsing and message framing. parse_command_line reads positional
 * arguments into named fields and two link settings. parse_decimal reads a leading signed decimal.
 * info_message and song_message frame their fields. job_for_code maps job codes to jobs only on an
 * exact match. The cases cover missing, malformed and oversized input as well as the ordinary
 * case.
 */
#include "agent/command_line.h"

#include <gtest/gtest.h>

#include "agent/jobs.h"
#include "agent/messages.h"

namespace qv::agent {
namespace {

TEST(CommandLineTest, ReadsTheTenParameters) {
  // There are ten positional arguments: code, text, a third not checked here, answer id, two
  // echoes, then mode and port for each of two links. \x01 separates parts inside the text.
  const CommandLine line = parse_command_line(
      {"3", "A - T\x01" "A\x01T", "123", "5", "A", "B", "2", "3003", "1", "3050"});
  EXPECT_EQ(line.job_code, u"3");
  EXPECT_EQ(line.job_text, u"A - T\x01" u"A\x01T");
  EXPECT_EQ(line.answer_id, u"5");
  EXPECT_EQ(line.echo_a, u"A");
  EXPECT_EQ(line.echo_b, u"B");
  EXPECT_EQ(line.link1.mode, 2);
  EXPECT_EQ(line.link1.port, 3003);
  EXPECT_EQ(line.link2.mode, 1);
  EXPECT_EQ(line.link2.port, 3050);
}

TEST(CommandLineTest, MissingParametersAreEmptyAndNumbersZero) {
  // Only two arguments are given, so the rest come out empty or 0. The text is read as UTF-8,
  // turning the two bytes into U+00C4.
  const CommandLine line = parse_command_line({"9", "\xC3\x84rger"});
  EXPECT_EQ(line.job_text, u"\u00C4rger");
  EXPECT_EQ(line.answer_id, u"");
  EXPECT_EQ(line.link1.mode, 0);
  EXPECT_EQ(line.link2.port, 0);
  EXPECT_FALSE(line.wants_info_answer());
}

TEST(CommandLineTest, ParsesDecimals) {
  struct Case {
    std::u16string text;
    int64_t value;
  } cases[] = {{u"", 0},    {u"0", 0},     {u"42", 42},  {u"-1", -1},    {u"+7", 7},
               {u" 12", 12}, {u"12ab", 12}, {u"ab", 0},  {u"0x10", 0},   {u"007", 7},
               {u"-", 0}};
  // Leading spaces and a sign are accepted, and reading stops at the first non-digit: 12ab gives
  // 12, 0x10 gives 0 and a lone - gives 0.
  for (const Case& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value);
  // Absurdly long numbers stay positive rather than wrapping around.
  EXPECT_GT(parse_decimal(u"99999999999999999999999999"), 0);
}

TEST(CommandLineTest, InfoAnswerNeedsPositiveIdAndNonNegativeEchoB) {
  struct Case {
    const char* id;
    const char* echo_b;
    bool wanted;
  } cases[] = {{"5", "0", true}, {"5", "", true},  {"5", "B", true}, {"5", "-1", false},
               {"0", "0", false}, {"", "0", false}, {"-3", "0", false}, {"1", "7", true}};
  for (const Case& c : cases) {
    // The arguments are code, text, a third, id, echo_a and echo_b. An info answer needs an id
    // above 0 and an echo_b that is not negative; an empty or non-numeric echo_b reads as 0 and
    // still qualifies.
    EXPECT_EQ(parse_command_line({"9", "x", "0", c.id, "A", c.echo_b}).wants_info_answer(),
              c.wanted)
        << c.id << " " << c.echo_b;
  }
}

TEST(MessagesTest, FramesInfoAndSong) {
  // A frame is the kind and version, then each field, with every part ended by \x03, and a final
  // \x07.
  EXPECT_EQ(info_message(u"5", u"A", u"B", u" "), u"INFO 1.0\x03" u"5\x03" u"A\x03" u"B\x03 \x03\x07");
  EXPECT_EQ(info_message(u"5", u"0", u"0", u""), u"INFO 1.0\x03" u"5\x03" u"0\x03" u"0\x03\x03\x07");
  EXPECT_EQ(song_message(u"12", u"k\x01" u"a\x01t\x01"),
            u"SONG 1.0\x03" u"12\x03k\x01" u"a\x01t\x01\x03\x07");
}

TEST(JobsTest, DispatchesOnTheExactJobCode) {
  struct Case {
    std::u16string code;
    Job job;
    bool versions;
  } cases[] = {
      {u"1", Job::kResolveUrl, false},       {u"2", Job::kSongSelection, true},
      {u"3", Job::kSong, true},              {u"7", Job::kSong, true},
      {u"5", Job::kUrlThenSong, true},       {u"6", Job::kXmlTitles, false},
      {u"10", Job::kJsonTitles, false},      {u"20", Job::kPlaylistImport, false},
      {u"9", Job::kUnknown, false},          {u"03", Job::kUnknown, false},
      {u" 3", Job::kUnknown, false},         {u"", Job::kUnknown, false},
  };
  // Codes must match exactly, so 03 and " 3" are unknown even though they read as 3. Both 3 and 7
  // map to kSong.
  for (const Case& c : cases) {
    EXPECT_EQ(job_for_code(c.code), c.job);
    EXPECT_EQ(has_version_phase(c.job), c.versions);
  }
  AgentContext context;
  // Running an unknown job answers a single space.
  EXPECT_EQ(run_job(Job::kUnknown, u"x", context), u" ");
}

}  // namespace
}  // namespace qv::agent
