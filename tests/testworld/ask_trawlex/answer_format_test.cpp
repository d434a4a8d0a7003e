// ask-trawlex's readable forms of the agent's answers.
#include <gtest/gtest.h>

#include "testworld/ask_trawlex/answer_format.h"

namespace qv::starter {
namespace {

// Wraps a payload in the INFO reply frame every case here shares, so the cases differ only in the
// payload that describe_answers reads.
std::string info(const std::string& payload) {
  return "INFO 1.0\x03" "1\x03" "0\x03" "0\x03" + payload + "\x03\x07";
}

// The payload gives the media address first and the page address second, yet the expected text
// lists the page first, takes the site from the page's host, and fills the measured line from the
// callback called with the media address.
TEST(AnswerFormatTest, ATopResultShowsItsPageSiteAndMediaWithTheNote) {
  const std::string text = describe_answers(
      info("http://m.example/a.mp4\nhttp://www.lunbi.example/videos/x/\n"),
      [](std::string_view media) { return "note on " + std::string(media); });
  EXPECT_EQ(text, "the agent's first answer: the top result\n"
                  "    video page: http://www.lunbi.example/videos/x/\n"
                  "    site:       www.lunbi.example\n"
                  "    media file: http://m.example/a.mp4\n"
                  "    measured:   note on http://m.example/a.mp4\n");
}

TEST(AnswerFormatTest, VersionsOneALineWithSiteAndLength) {
  const std::string text = describe_answers(
      "SONG 1.0\x03" "7\x03" "the band  song\x01The Band\x01Song\x01"
      "Song (Audio)\x02http://www.osprel.example/watch/a/\x02" "225\x01"
      "Song\x02http://www.corvan.example/watch?v=b\x02" "61\x01" "cut off\x02http://x\x02" "1\x03\x07");
  // Lengths are printed as m:ss, so 225 s becomes 3:45 and 61 s becomes 1:01, and each site is the
  // host of its address; the third entry, one second long, is absent from the expected text.
  EXPECT_EQ(text, "the agent's second answer: every version of the song it found\n"
                  "    song: The Band - Song\n"
                  "    1. Song (Audio)\n       www.osprel.example, 3:45, http://www.osprel.example/watch/a/\n"
                  "    2. Song\n       www.corvan.example, 1:01, http://www.corvan.example/watch?v=b\n");
}

TEST(AnswerFormatTest, TheSelectionListingOneCandidateALine) {
  const std::string block =
      "<h1>http://www.pelvar.example/video/a</h1><br>pelvar.example<br>The Band - Song <br>  "
      "<a href=\"http://m/a.mp4\"  >The Band - Song</a><br>\nDuration:  240 sec<br>\n<br>\n"
      "\n percent: 83.3<br><br>\n";
  // The same HTML block twice gives two numbered candidates: 240 sec becomes 4:00, the percent
  // line becomes the similarity, and the site is the block's own field, without the www of the
  // page address; no note function is passed.
  EXPECT_EQ(describe_answers(info(block + block)),
            "the agent's answer: the candidate videos it found\n"
            "    1. The Band - Song\n       pelvar.example, 4:00, similarity 83.3%, http://www.pelvar.example/video/a\n"
            "    2. The Band - Song\n       pelvar.example, 4:00, similarity 83.3%, http://www.pelvar.example/video/a\n");
}

}  // namespace
}  // namespace qv::starter
