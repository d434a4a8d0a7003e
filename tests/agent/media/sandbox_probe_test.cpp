// The media probe on real media: the sandbox's files, inspected by the staged converter (ffprobe
// behind it), each case one upload of "Tessa Marlowe - Signal Fires" on the corvan site.
#include <gtest/gtest.h>

#include <string>

#include "agent/media/converter_run.h"
#include "agent/media/media_probe.h"
#include "tests/support/sandbox_web.h"

namespace qv::agent {
namespace {

// The converter is the staged tree's plugins/converter, run with kConverterTimeLimit; every probe
// in this file goes through it.
const ConverterProgram kConverter{std::string(QUAVERLY_STAGE_DIR) + "/plugins/converter",
                                  kConverterTimeLimit};

std::u16string media(const char16_t* file) {
  return u"http://media.corvan.example/media/" + std::u16string(file);
}

// Builds an "extended" description: the marker, then one entry per format whose fields are joined
// by \x02 and ended by \x01, then a newline and the title. For example {MP4, a} gives
// "extended\x01MP4\x0218\x02medium\x02a\x01\nSignal Fires".
std::u16string extended(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  std::u16string text = u"extended\x01";
  for (const auto& [format, address] : entries) {
    text += format + u"\x02" u"18\x02" u"medium\x02" + address + u"\x01";
  }
  return text + u"\nSignal Fires";
}

class SandboxProbeTest : public ::testing::Test {
 protected:
  // Wraps probe_media so that each address handed to the converter is recorded in order, which
  // lets a test check which files were actually inspected and where probing stopped.
  std::u16string probe(const std::u16string& description, ProbeFigures& figures) {
    return probe_media(description, u"Signal Fires", figures, [this](std::u16string_view address) {
      addresses.emplace_back(address);
      return run_converter(address, kConverter);
    });
  }
  // The sandbox web is a member, so it exists before the first probe and lasts for the whole test.
  test::SandboxWeb web;
  std::vector<std::u16string> addresses;
};

TEST_F(SandboxProbeTest, AStereoAacFileOfThreeMinutesFortyFive) {
  ProbeFigures figures;
  // The answer is a link whose text is the title, with two spaces before the closing bracket of
  // the tag, then the duration in seconds.
  EXPECT_EQ(probe(media(u"pr01v1co.mp4"), figures),
            u"<a href=\"" + media(u"pr01v1co.mp4") + u"\"  >Signal Fires</a><br>\n"
            u"Duration:  225 sec<br>\n<br>\n");
  EXPECT_EQ(figures.duration, 225);
  EXPECT_EQ(figures.audio_bitrate, 128);
  EXPECT_EQ(figures.non_stereo, 0);
}

TEST_F(SandboxProbeTest, TwoAndTenMinutesExactlyAreOutsideTheWindow) {
  // Both files lie exactly on the edge of the accepted length, and each must give an empty answer
  // and leave duration at 0.
  for (const char16_t* file : {u"pr01v2co.mp4", u"pr01v3co.mp4"}) {
    ProbeFigures figures;
    EXPECT_EQ(probe(media(file), figures), u"");
    EXPECT_EQ(figures.duration, 0);
  }
}

TEST_F(SandboxProbeTest, SeveralFormatsTakeTheBetterMp4AndStopAboveOneHundredFifty) {
  ProbeFigures figures;
  // The FLV entry is never handed to the converter. After pr01v5co (192) the walk ends, so the
  // last MP4 is never probed.
  const std::u16string result = probe(extended({{u"FLV", media(u"pr01v1co.flv")},
                                               {u"MP4", media(u"pr01v4co.mp4")},
                                               {u"MP4", media(u"pr01v5co.mp4")},
                                               {u"MP4", media(u"pr01v1co.mp4")}}),
                                      figures);
  EXPECT_EQ(result, u"<a href=\"" + media(u"pr01v5co.mp4") + u"\"  >Signal Fires</a><br>\n"
                    u"Duration:  226 sec<br>\n<br>\n");
  // Only the two MP4s before the stop were converted, in description order.
  EXPECT_EQ(addresses, (std::vector<std::u16string>{media(u"pr01v4co.mp4"), media(u"pr01v5co.mp4")}));
  EXPECT_EQ(figures.audio_bitrate, 192);
}

TEST_F(SandboxProbeTest, ALowerBitrateAfterwardsKeepsTheLinkButGivesItsFigures) {
  ProbeFigures figures;
  // A second MP4 with a lower bitrate does not take the link, but the figures reported are its own
  // (64, 228).
  const std::u16string result =
      probe(extended({{u"MP4", media(u"pr01v1co.mp4")}, {u"MP4", media(u"pr01v6co.mp4")}}), figures);
  EXPECT_EQ(result, u"<a href=\"" + media(u"pr01v1co.mp4") + u"\"  >Signal Fires</a><br>\n"
                    u"Duration:  228 sec<br>\n<br>\n");
  EXPECT_EQ(figures.audio_bitrate, 64);
  EXPECT_EQ(figures.duration, 228);
}

TEST_F(SandboxProbeTest, MonoVp6LockedAndNotMedia) {
  ProbeFigures mono;
  // A mono file still gives a link and is counted in non_stereo.
  EXPECT_NE(probe(media(u"pr01v7co.mp4"), mono), u"");
  EXPECT_EQ(mono.non_stereo, 1);
  EXPECT_EQ(mono.duration, 252);

  ProbeFigures untouched;
  // The VP6 upload's FLV is skipped whole; the same upload's MP4 would do.
  EXPECT_EQ(probe(media(u"pr01v8co.flv"), untouched), u"");
  EXPECT_NE(probe(media(u"pr01v8co.mp4"), untouched), u"");
  ProbeFigures none;
  // One ProbeFigures object is shared by three probes that give nothing: a locked entry, an
  // unplayable file and an unknown one.
  EXPECT_EQ(probe(extended({{u"MP4", u"locked"}}), none), u"");
  EXPECT_EQ(probe(media(u"pr01v9co.mp4"), none), u"");
  EXPECT_EQ(probe(media(u"unknown1co.mp4"), none), u"");
  // After those three empty probes, audio_bitrate must read -1.
  EXPECT_EQ(none.audio_bitrate, -1);
}

}  // namespace
}  // namespace qv::agent
