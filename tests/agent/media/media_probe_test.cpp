// The media probe's judgement of a media description, with reports made up for each address.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "agent/media/media_probe.h"

namespace qv::agent {
namespace {

// Builds an inspector report with a Duration line, a video stream line and, only when audio is
// given, an audio stream line. The video defaults to h264.
std::u16string report(const char16_t* duration, const char16_t* audio = nullptr,
                      const char16_t* video = u"h264 (High), yuv420p, 64x36") {
  std::u16string text = u"  Duration: " + std::u16string(duration) +
                        u", start: 0.000000, bitrate: 130 kb/s\n"
                        u"  Stream #0:0: Video: " + std::u16string(video) + u", 1 fps\n";
  if (audio) text += u"  Stream #0:1(und): Audio: " + std::u16string(audio) + u" (default)\n";
  return text;
}

// 00:03:45.20 reads as 225 seconds: 3·60 + 45, with the fraction dropped.
const std::u16string kStereo128 = report(u"00:03:45.20", u"aac (LC), 44100 Hz, stereo, fltp, 128 kb/s");

// A converter that answers from a table and keeps the addresses it was run on.
struct FakeConverter {
  std::map<std::u16string, std::u16string> reports;
  std::vector<std::u16string> runs = {};
  ConverterFn fn() {
    return [this](std::u16string_view address) {
      runs.emplace_back(address);
      const auto found = reports.find(std::u16string(address));
      // An address with no report answers with empty text, as a silent converter would.
      return found == reports.end() ? std::u16string() : found->second;
    };
  }
};

// Each entry is format, "18", "medium" and address joined by \x02 and closed by \x01, after a
// leading "extended\x01". rest is appended as is, for example "\nSong" as the display name.
std::u16string extended(const std::vector<std::pair<std::u16string, std::u16string>>& entries,
                        const std::u16string& rest = u"") {
  std::u16string text = u"extended\x01";
  for (const auto& [format, address] : entries) {
    text += format + u"\x02" u"18\x02" u"medium\x02" + address + u"\x01";
  }
  return text + rest;
}

TEST(MediaProbeTest, SimpleFormGivesLinkAndDurationWithItsFigures) {
  FakeConverter converter{{{u"http://m.example/a.flv", kStereo128}}};
  ProbeFigures figures;
  const std::u16string result =
      probe_media(u"  http://m.example/a.flv  \n  Paper Moon  ", u"ignored", figures, converter.fn());
  EXPECT_EQ(result, u"<a href=\"http://m.example/a.flv\"  >Paper Moon</a><br>\n"
                    u"Duration:  225 sec<br>\n<br>\n");
  EXPECT_EQ(figures.duration, 225);
  EXPECT_EQ(figures.audio_bitrate, 128);
  EXPECT_EQ(figures.non_stereo, 0);
  EXPECT_EQ(converter.runs, std::vector<std::u16string>{u"http://m.example/a.flv"});
}

TEST(MediaProbeTest, TheTitleNamesTheLinkWhenTheDescriptionHasNoName) {
  FakeConverter converter{{{u"http://m.example/a.flv", kStereo128}}};
  ProbeFigures figures;
  EXPECT_EQ(probe_media(u"http://m.example/a.flv", u"Known Title", figures, converter.fn()),
            u"<a href=\"http://m.example/a.flv\"  >Known Title</a><br>\n"
            u"Duration:  225 sec<br>\n<br>\n");
}

// What stays out of the 120..600 s window, or cannot be read, gives nothing and leaves the
// caller's figures alone.
TEST(MediaProbeTest, DurationsOutsideTheWindowOrUnreadableGiveNothing) {
  // 120 and 600 s lie on the window's edges and are rejected, as are 59.9 s, an hour, "N/A", a
  // short form, a non-digit and an empty duration.
  const char16_t* durations[] = {u"00:02:00.00", u"00:10:00", u"00:00:59.90", u"01:00:00.00",
                                 u"N/A",         u"3:45",     u"00:0x:45.00", u""};
  for (const char16_t* duration : durations) {
    FakeConverter converter{{{u"http://m.example/a.mp4",
                              report(duration, u"aac, 44100 Hz, stereo, fltp, 128 kb/s")}}};
    // The figures are preset to 7, 8 and 9 to show that a rejected probe writes none of them.
    ProbeFigures figures{7, 8, 9};
    EXPECT_EQ(probe_media(u"http://m.example/a.mp4", u"t", figures, converter.fn()), u"")
        << std::string(duration, duration + std::char_traits<char16_t>::length(duration));
    EXPECT_EQ(figures.duration, 7);
    EXPECT_EQ(figures.audio_bitrate, 8);
    EXPECT_EQ(figures.non_stereo, 9);
  }
  // 121 and 599 s are accepted, so both window bounds are exclusive. Mono audio does not block a
  // result.
  FakeConverter edges{{{u"http://m.example/a.mp4", report(u"00:02:01.00", u"aac, mono, 64 kb/s")},
                       {u"http://m.example/b.mp4", report(u"00:09:59.99", u"aac, mono, 64 kb/s")}}};
  ProbeFigures figures;
  EXPECT_NE(probe_media(u"http://m.example/a.mp4", u"t", figures, edges.fn()), u"");
  EXPECT_EQ(figures.duration, 121);
  EXPECT_NE(probe_media(u"http://m.example/b.mp4", u"t", figures, edges.fn()), u"");
  EXPECT_EQ(figures.duration, 599);
}

TEST(MediaProbeTest, SeveralEntriesExamineOnlyMp4AndStopAboveOneHundredFifty) {
  FakeConverter converter{
      {{u"http://m.example/a.flv", kStereo128},
       {u"http://m.example/96.mp4", report(u"00:04:00.00", u"aac, 44100 Hz, stereo, fltp, 96 kb/s")},
       {u"http://m.example/192.mp4", report(u"00:04:00.00", u"aac, 44100 Hz, stereo, fltp, 192 kb/s")},
       {u"http://m.example/256.mp4", report(u"00:04:00.00", u"aac, 44100 Hz, stereo, fltp, 256 kb/s")}}};
  ProbeFigures figures;
  // The FLV entry is never run. 96 kb/s does not stop the search, 192 kb/s exceeds 150 and ends
  // it, so the 256 kb/s entry is never examined.
  const std::u16string result = probe_media(
      extended({{u"FLV", u"http://m.example/a.flv"},
                {u"MP4", u"http://m.example/96.mp4"},
                {u"MP4", u"http://m.example/192.mp4"},
                {u"MP4", u"http://m.example/256.mp4"}},
               u"\nSong"),
      u"t", figures, converter.fn());
  EXPECT_EQ(result, u"<a href=\"http://m.example/192.mp4\"  >Song</a><br>\n"
                    u"Duration:  240 sec<br>\n<br>\n");
  EXPECT_EQ(converter.runs,
            (std::vector<std::u16string>{u"http://m.example/96.mp4", u"http://m.example/192.mp4"}));
  EXPECT_EQ(figures.audio_bitrate, 192);
}

// 128 kb/s is not above 150, so both entries run. The link stays on the better 128 kb/s entry,
// while duration 250, bitrate 64 and non_stereo 1 all come from the last one run.
TEST(MediaProbeTest, TheLinkKeepsTheBestEntryWhileTheFiguresComeFromTheLast) {
  FakeConverter converter{
      {{u"http://m.example/128.mp4", report(u"00:04:00.00", u"aac, 44100 Hz, stereo, fltp, 128 kb/s")},
       {u"http://m.example/64.mp4", report(u"00:04:10.00", u"aac, 22050 Hz, mono, fltp, 64 kb/s")}}};
  ProbeFigures figures;
  const std::u16string result = probe_media(
      extended({{u"MP4", u"http://m.example/128.mp4"}, {u"MP4", u"http://m.example/64.mp4"}}),
      u"Title", figures, converter.fn());
  EXPECT_EQ(result, u"<a href=\"http://m.example/128.mp4\"  >Title</a><br>\n"
                    u"Duration:  250 sec<br>\n<br>\n");
  EXPECT_EQ(figures.duration, 250);
  EXPECT_EQ(figures.audio_bitrate, 64);
  EXPECT_EQ(figures.non_stereo, 1);
}

TEST(MediaProbeTest, EntriesThatAreLockedEmptyOrVp6AreNeverUsed) {
  FakeConverter converter{
      {{u"http://m.example/vp6.flv",
        report(u"00:04:00.00", u"mp3, 44100 Hz, stereo, 320 kb/s", u"vp6f, yuv420p")}}};
  ProbeFigures figures;
  // A "locked" or empty address is skipped without running the converter, and with no usable entry
  // the result is empty.
  EXPECT_EQ(probe_media(extended({{u"MP4", u"locked"}}), u"t", figures, converter.fn()), u"");
  EXPECT_EQ(probe_media(extended({{u"MP4", u""}, {u"MP4", u"locked"}}), u"t", figures,
                        converter.fn()),
            u"");
  EXPECT_TRUE(converter.runs.empty());
  // Video reported as vp6 gives no result even with good audio, and the figures end with
  // audio_bitrate -1.
  EXPECT_EQ(probe_media(u"http://m.example/vp6.flv", u"t", figures, converter.fn()), u"");
  EXPECT_EQ(figures.audio_bitrate, -1);
}

TEST(MediaProbeTest, MonoAudioAndMediaWithoutAudio) {
  FakeConverter converter{
      {{u"http://m.example/mono.mp4", report(u"00:03:00.00", u"aac (LC), 44100 Hz, mono, fltp, 96 kb/s")},
       {u"http://m.example/silent.mp4", report(u"00:03:00.00")}}};
  ProbeFigures figures;
  EXPECT_NE(probe_media(u"http://m.example/mono.mp4", u"t", figures, converter.fn()), u"");
  // Mono audio sets non_stereo to 1. Stereo, as in the other tests, gives 0.
  EXPECT_EQ(figures.non_stereo, 1);
  EXPECT_EQ(figures.audio_bitrate, 96);
  // No audio line: no link, only the duration, and the figures say there was no audio.
  ProbeFigures silent;
  // With no audio line there is no link, only the duration, and both audio figures are -1.
  EXPECT_EQ(probe_media(u"http://m.example/silent.mp4", u"t", silent, converter.fn()),
            u"Duration:  180 sec<br>\n<br>\n");
  EXPECT_EQ(silent.duration, 180);
  EXPECT_EQ(silent.audio_bitrate, -1);
  EXPECT_EQ(silent.non_stereo, -1);
}

TEST(MediaProbeTest, AnEntryWithoutAudioKeepsThePreviousBitrate) {
  FakeConverter converter{
      {{u"http://m.example/a.mp4", report(u"00:04:00.00", u"aac, stereo, fltp, 120 kb/s")},
       {u"http://m.example/b.mp4", report(u"00:04:20.00")}}};
  ProbeFigures figures;
  const std::u16string result = probe_media(
      extended({{u"MP4", u"http://m.example/a.mp4"}, {u"MP4", u"http://m.example/b.mp4"}}), u"t",
      figures, converter.fn());
  // The second entry has no audio. Its duration, 260 s, is used, but the link and the bitrate 120
  // stay with the first entry.
  EXPECT_EQ(result, u"<a href=\"http://m.example/a.mp4\"  >t</a><br>\nDuration:  260 sec<br>\n<br>\n");
  EXPECT_EQ(figures.audio_bitrate, 120);
  EXPECT_EQ(figures.non_stereo, 0);
}

TEST(MediaProbeTest, ReadsTheDescriptionForms) {
  struct Case {
    std::u16string text;
    std::vector<MediaEntry> entries;
    std::u16string name;
  };
  // In the plain form the first line is the address and the second the name, later lines are
  // ignored, and the format is FLV. Even empty text yields one FLV entry with an empty address.
  const Case cases[] = {
      {u" http://a \n Name \nmore", {{u"FLV", u"http://a"}}, u"Name"},
      {u"http://a", {{u"FLV", u"http://a"}}, u""},
      {u"", {{u"FLV", u""}}, u""},
      {u"extended\x01MP4\x02" u"18\x02x\x02http://b\x01" u"FLV\x02" u"5\x01MP4\x02" u"1\x02y\x02http://c",
       {{u"MP4", u"http://b"}, {u"FLV", u""}},
       u""},
      {u"extended", {}, u""},
      {u"extended\x01\nTitle", {}, u"Title"},
  };
  for (const Case& c : cases) {
    const MediaDescription d = parse_media_description(c.text);
    // Sizes are asserted first so that indexing c.entries in the loop stays in range.
    ASSERT_EQ(d.entries.size(), c.entries.size());
    for (size_t i = 0; i < d.entries.size(); ++i) {
      EXPECT_EQ(d.entries[i].format, c.entries[i].format);
      EXPECT_EQ(d.entries[i].address, c.entries[i].address);
    }
    EXPECT_EQ(d.display_name, c.name);
  }
}

}  // namespace
}  // namespace qv::agent
