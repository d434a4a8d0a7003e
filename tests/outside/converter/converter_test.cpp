// The converter's routing of media addresses and its choice of report lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "outside/converter/ffprobe_report.h"
#include "outside/converter/media_address.h"

namespace qv::converter {
namespace {

class ScopedMap {
 public:
  explicit ScopedMap(const char* map) { setenv("QUAVERLY_CONNECT_TO", map, 1); }
  ~ScopedMap() { unsetenv("QUAVERLY_CONNECT_TO"); }
};

TEST(MediaAddressTest, MappedHostsConnectElsewhereAndKeepTheirHostHeader) {
  ScopedMap map("media.x.example:80:127.0.0.1:8080,::127.0.0.1:9000");
  struct Case {
    const char* address;
    const char* url;
    const char* host_header;
  };
  const Case cases[] = {
      {"http://media.x.example/media/a.mp4?__gda__=1%2B2", "http://127.0.0.1:8080/media/a.mp4?__gda__=1%2B2",
       "Host: media.x.example"},
      {"HTTP://cdn.y.example:81/a.flv", "http://127.0.0.1:9000/a.flv", "Host: cdn.y.example:81"},
      {"http://cdn.y.example?x=1", "http://127.0.0.1:9000/?x=1", "Host: cdn.y.example"},
      // Numeric addresses are never re-routed; other schemes and odd addresses stay as given.
      {"http://127.0.0.1:5000/a.mp4", "http://127.0.0.1:5000/a.mp4", ""},
      {"/tmp/file.mp4", "/tmp/file.mp4", ""},
      {"https://cdn.y.example/a.mp4", "https://cdn.y.example/a.mp4", ""},
      {"http://cdn.y.example:x/a.mp4", "http://cdn.y.example:x/a.mp4", ""},
      {"http://user@cdn.y.example/a.mp4", "http://user@cdn.y.example/a.mp4", ""},
      {"http:///a.mp4", "http:///a.mp4", ""},
  };
  for (const Case& c : cases) {
    const RoutedAddress routed = route_media_address(c.address);
    EXPECT_EQ(routed.url, c.url) << c.address;
    EXPECT_EQ(routed.host_header, c.host_header) << c.address;
  }
}

TEST(MediaAddressTest, WithoutAMapEveryAddressStays) {
  unsetenv("QUAVERLY_CONNECT_TO");
  EXPECT_EQ(route_media_address("http://media.x.example/a.mp4").url, "http://media.x.example/a.mp4");
}

TEST(ReportLinesTest, KeepsTheDurationAndAudioLinesAndAVp6VideoLine) {
  const std::string output =
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'http://127.0.0.1:1/a.mp4':\n"
      "  Metadata:\n    major_brand     : isom\n"
      "  Duration: 00:03:45.00, start: 0.000000, bitrate: 130 kb/s\r\n"
      "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 64x36, 0 kb/s, 1 fps (default)\n"
      "    Metadata:\n      handler_name    : VideoHandler\n"
      "  Stream #0:1[0x2](und): Audio: aac (LC), 44100 Hz, stereo, fltp, 128 kb/s (default)\n";
  EXPECT_EQ(report_lines(output),
            (std::vector<std::string>{
                "  Duration: 00:03:45.00, start: 0.000000, bitrate: 130 kb/s",
                "  Stream #0:1[0x2](und): Audio: aac (LC), 44100 Hz, stereo, fltp, 128 kb/s (default)"}));
  const std::string vp6 =
      "[flv @ 0x5] Could not find codec parameters for stream 1 (Video: vp6f, yuv420p): unspecified size\n"
      "  Duration: 00:04:12.03, start: 0.000000, bitrate: 134 kb/s\n"
      "  Stream #0:0: Audio: aac (LC), 44100 Hz, mono, fltp, 96 kb/s\n"
      "  Stream #0:1: Video: vp6f, yuv420p, 200 kb/s, 1 fps, 1 tbr, 1k tbn\n";
  EXPECT_EQ(report_lines(vp6), (std::vector<std::string>{
                                   "  Duration: 00:04:12.03, start: 0.000000, bitrate: 134 kb/s",
                                   "  Stream #0:0: Audio: aac (LC), 44100 Hz, mono, fltp, 96 kb/s",
                                   "  Stream #0:1: Video: vp6f, yuv420p, 200 kb/s, 1 fps, 1 tbr, 1k tbn"}));
}

TEST(ReportLinesTest, RunTogetherIntoOneLine) {
  EXPECT_EQ(one_line({"  Duration: 00:03:45.00, start: 0", "  Stream #0:1: Audio: aac, stereo, 128 kb/s"}),
            "  Duration: 00:03:45.00, start: 0    Stream #0:1: Audio: aac, stereo, 128 kb/s");
  EXPECT_EQ(one_line({}), "");
}

TEST(ReportLinesTest, WithoutMediaOnlyTheComplaintIsLeft) {
  EXPECT_EQ(report_lines("[http @ 0x1] HTTP error 404 Not Found\n"
                         "http://127.0.0.1:1/x.mp4: Server returned 404 Not Found\n\n"),
            std::vector<std::string>{"http://127.0.0.1:1/x.mp4: Server returned 404 Not Found"});
  EXPECT_TRUE(report_lines("").empty());
  EXPECT_TRUE(report_lines("\n \n").empty());
}

}  // namespace
}  // namespace qv::converter
