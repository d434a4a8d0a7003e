// The media's parts that need no ffmpeg: which file an address names, the VP6 relabelling of an
// FLV, and the settling of byte ranges.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstring>

#include "testworld/web/media/byte_answer.h"
#include "testworld/web/media/catalog_media.h"
#include "testworld/web/media/flv_vp6.h"
#include "tests/testworld/web/media/media_fixture.h"

namespace qv::web::media {
namespace {

// A parse failure is reported with the parser's message, but the catalog is still returned as
// parsed.
Catalog media_catalog() {
  Catalog c;
  std::string error;
  EXPECT_TRUE(parse_catalog(media_catalog_text(), c, error)) << error;
  return c;
}

TEST(CatalogMedia, NeedsEachVideosFormatAndCorvansLowStream) {
  const Catalog c = media_catalog();
  // The three formats are the videos' distinct pairs of kb/s and channel count, in sorted order:
  // 64 stereo, 96 mono and 128 stereo.
  EXPECT_EQ(audio_formats(c), (std::vector<AudioFormat>{{64, 2}, {96, 1}, {128, 2}}));
  std::vector<std::string> names;
  // A file name holds the length in seconds, the bitrate, the channels and a "-vp6" mark; 3:45 at
  // 128 kb/s stereo becomes "r1-225s-128k-stereo". The live video's VP6 FLV and plain mp4 are two
  // separate files.
  for (const MediaFile& f : catalog_files(c)) names.push_back(file_name(f));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"r1-225s-128k-stereo.flv", "r1-225s-128k-stereo.mp4",
                                             "r1-225s-64k-stereo.mp4", "r1-252s-96k-mono-vp6.flv",
                                             "r1-252s-96k-mono.mp4", "r1-600s-128k-stereo.flv",
                                             "r1-600s-128k-stereo.mp4"}));
}

TEST(CatalogMedia, AnAddressNamesAVideosFileAtItsOwnOrAnotherCatalogBitrate) {
  const Catalog c = media_catalog();
  const auto formats = audio_formats(c);
  const struct {
    const char* path;
    const char* id;  // null: no file
    const char* file;
  } cases[] = {
      {"/media/pbv1co.mp4", "pbv1co", "r1-225s-128k-stereo.mp4"},
      {"/media/pbv1ta.flv", "pbv1ta", "r1-225s-128k-stereo.flv"},
      {"/media/pbv2ke.flv", "pbv2ke", "r1-252s-96k-mono-vp6.flv"},
      {"/media/pbv2ke.mp4", "pbv2ke", "r1-252s-96k-mono.mp4"},  // VP6 is the FLV's only
      {"/media/pbv1co-64k.mp4", "pbv1co", "r1-225s-64k-stereo.mp4"},
      {"/media/pbv4wr-64k.mp4", "pbv4wr", "r1-600s-64k-stereo.mp4"},  // any site's video
      {"/media/pbv3pe.mp4", "pbv3pe", "r1-120s-64k-stereo.mp4"},      // answered as not media
      {"/media/pbv2ke-64k.mp4", nullptr, nullptr},  // no 64 kb/s mono in the catalog
      {"/media/pbv1co-96k.mp4", nullptr, nullptr},  // 96 kb/s is mono only
      {"/media/pbv1co-64k.flv", nullptr, nullptr},
      {"/media/pbv1co-k.mp4", nullptr, nullptr},
      {"/media/pbv1co-64.mp4", nullptr, nullptr},
      {"/media/pbv1co.avi", nullptr, nullptr},
      {"/media/pbv1co", nullptr, nullptr},
      {"/media/nope.mp4", nullptr, nullptr},
      {"/media/", nullptr, nullptr},
      {"/videos/pbv1co.mp4", nullptr, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path);
    // A /media/ path names a video id and a container, optionally with "-<n>k" for another catalog
    // bitrate. The channel count stays the video's own, so pbv2ke (mono) has no 64k file and
    // pbv1co (stereo) has no 96k file. An FLV exists only at the video's own bitrate.
    const auto r = media_request(c, formats, k.path);
    // A mismatch in whether a file exists stops the loop at once, before r is dereferenced.
    ASSERT_EQ(r.has_value(), k.id != nullptr);
    if (!r) continue;
    EXPECT_EQ(r->video->id, k.id);
    EXPECT_EQ(file_name(r->file), k.file);
  }
}

// An FLV as ffmpeg writes it: header, onMetaData with videocodecid 2, then audio and video tags.
std::string tag(int type, const std::string& data) {
  // The tag starts with its type byte, then the data size as 24 bits big-endian, then seven zero
  // bytes for timestamp and stream id, then the data. It ends with the 32-bit tag size, 11 + data
  // size: five bytes of data give 16.
  std::string t(1, static_cast<char>(type));
  for (int shift : {16, 8, 0}) t += static_cast<char>(data.size() >> shift & 0xff);
  t += std::string(7, '\0') + data;
  const std::size_t total = 11 + data.size();
  for (int shift : {24, 16, 8, 0}) t += static_cast<char>(total >> shift & 0xff);
  return t;
}

// An AMF0 number is a zero marker followed by the double's IEEE bits, most significant byte first.
// memcpy gets the bits without reinterpret_cast.
std::string amf_double(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  std::string out(1, '\0');
  for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(bits >> shift & 0xff);
  return out;
}

// These bytes open the onMetaData script tag: its name, a one-entry array and the key
// "videocodecid". The explicit lengths keep the embedded zero bytes, and kMetaEnd is the object's
// end marker.
const std::string kMetaStart = std::string("\x02\x00\x0aonMetaData\x08\x00\x00\x00\x01", 18) +
                               std::string("\x00\x0cvideocodecid", 14);
const std::string kMetaEnd("\x00\x00\x09", 3);

// The file has a header, metadata giving codec id 2, an audio tag, a key frame whose first byte is
// video_byte, and an inter frame. The inter frame keeps video_byte's low four bits, the codec, and
// sets frame type 2 in the high four.
std::string flv(int video_byte) {
  return std::string("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13) +
         tag(18, kMetaStart + amf_double(2.0) + kMetaEnd) +
         tag(8,
             "\xAF\x01"
             "aac") +
         tag(9, std::string(1, static_cast<char>(video_byte)) + "frame") +
         tag(9, std::string(1, static_cast<char>((video_byte & 0x0f) | 0x20)) + "inter");
}

TEST(FlvVp6, RelabelsEveryVideoTagAndTheMetadata) {
  // 0x12 is frame type 1 with codec 2. Relabelling must turn every video tag's codec nibble to 4
  // (0x14, 0x24) and the metadata's videocodecid to 4.0, and leave the audio tag alone.
  std::string bytes = flv(0x12);
  ASSERT_TRUE(relabel_flv_as_vp6(bytes));
  std::string expected = std::string("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13) +
                         tag(18, kMetaStart + amf_double(4.0) + kMetaEnd) +
                         tag(8,
                             "\xAF\x01"
                             "aac") +
                         tag(9,
                             "\x14"
                             "frame") +
                         tag(9,
                             "\x24"
                             "inter");
  EXPECT_EQ(bytes, expected);
  // Relabelling twice changes nothing more.
  EXPECT_TRUE(relabel_flv_as_vp6(bytes));
  EXPECT_EQ(bytes, expected);
}

TEST(FlvVp6, LeavesWhatItCannotReadAsItIs) {
  std::string truncated = flv(0x12);
  // Cutting the last three bytes leaves the final tag-size field incomplete.
  truncated.resize(truncated.size() - 3);
  const std::string no_video =
      std::string("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13) + tag(8,
                                                                           "\xAF\x01"
                                                                           "aac");
  // Each input must be refused and left byte for byte as it was: an H.264 video, a truncated file,
  // a file with no video tag, a bare "FLV" and a wrong signature.
  for (std::string bytes : {flv(0x17) /* H.264 */, truncated, no_video, std::string("FLV"),
                            std::string("RIFF\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 14)}) {
    const std::string before = bytes;
    EXPECT_FALSE(relabel_flv_as_vp6(bytes));
    EXPECT_EQ(bytes, before);
  }
}

TEST(ByteRanges, SettleAgainstTheSize) {
  using R = httplib::Ranges;
  const struct {
    R asked;
    std::uint64_t size;
    bool satisfiable;
    R settled;
  } cases[] = {
      {{}, 100, true, {}},
      {{{0, 9}}, 100, true, {{0, 9}}},
      {{{90, -1}}, 100, true, {{90, 99}}},
      {{{-1, 5}}, 100, true, {{95, 99}}},
      {{{-1, 200}}, 100, true, {{0, 99}}},
      {{{95, 200}}, 100, true, {{95, 99}}},  // an end past the content is clipped
      {{{99, 99}}, 100, true, {{99, 99}}},
      {{{100, -1}}, 100, false, {}},
      {{{200, 300}}, 100, false, {}},
      {{{-1, 0}}, 100, false, {}},
      {{{0, -1}}, 0, false, {}},
      {{{0, 1}, {5, 6}}, 100, true, {{0, 6}}},  // several become the span over them
      {{{200, 300}, {5, 6}}, 100, true, {{5, 6}}},
  };
  // settle_ranges rewrites req.ranges in place and returns whether the request can be answered; -1
  // marks a missing bound. On 100 bytes, {-1, 5} is the last five bytes, 95-99, and {-1, 200}
  // clips to the whole of 0-99. No ranges means the whole content. Unanswerable ranges are dropped
  // before the others merge, and an empty content answers nothing.
  for (const auto& c : cases) {
    httplib::Request req;
    req.ranges = c.asked;
    EXPECT_EQ(settle_ranges(req, c.size), c.satisfiable);
    EXPECT_EQ(req.ranges, c.settled);
  }
}

}  // namespace
}  // namespace qv::web::media
