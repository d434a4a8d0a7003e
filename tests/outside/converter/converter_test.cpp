// Which addresses the converter looks at, what its proxy passes on, and its choice of report
// lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "outside/converter/ffprobe_report.h"
#include "outside/converter/media_address.h"
#include "outside/converter/proxy_heads.h"
#include "platform/address/outside_address.h"

namespace qv::converter {
namespace {

// ScopedMap sets QUAVERLY_CONNECT_TO for as long as the object lives. The destructor removes the
// variable rather than putting back an earlier value, so every test that uses it ends with the
// variable unset.
class ScopedMap {
 public:
  // The third argument to setenv is 1, so any value already in the environment is overwritten.
  // setenv copies the string, so the caller's buffer need not outlive this call.
  explicit ScopedMap(const char* map) { setenv("QUAVERLY_CONNECT_TO", map, 1); }
  ~ScopedMap() { unsetenv("QUAVERLY_CONNECT_TO"); }
};

// Only has_value() of probe_target's result is checked here, never the address it gives back. The
// catch-all entry, with an empty host, would route any name. Any refusal below therefore comes
// from the address itself and not from a name that fails to route.
TEST(MediaAddressTest, OnlyWebAddressesOfOutsideHostsAreLookedAt) {
  // The catch-all entry routes every name to 127.0.0.1: a routed host goes where the map says,
  // but a local name or number is never taken.
  ScopedMap map("media.x.example:80:127.0.0.1:8080,::127.0.0.1:9000");
  // Each case pairs an address with whether probe_target should give a value for it.
  struct Case {
    const char* address;
    bool probed;
  };
  // The accepted cases show that the scheme's case is ignored ("HTTP", "hTtPs"), that a query may
  // follow the host with no path, and that user info before "@" is passed over. The refused ones
  // show that a port must be numeric ("cdn.y.example:x") and that a scheme with a prefix such as
  // "hls+http" is not http.
  const Case cases[] = {
      {"http://media.x.example/media/a.mp4?__gda__=1%2B2", true},
      {"HTTP://cdn.y.example:81/a.flv", true},
      {"hTtPs://cdn.y.example/a.mp4", true},
      {"http://cdn.y.example?x=1", true},
      {"http://user@cdn.y.example/a.mp4", true},
      // Other schemes and no host.
      {"/tmp/file.mp4", false},
      {"file:///tmp/voice-memo.wav", false},
      {"data:video/mp4;base64,AAAA", false},
      {"concat:/tmp/a.mp4|/tmp/b.mp4", false},
      {"tcp://127.0.0.1:18997?listen", false},
      {"hls+http://cdn.y.example/a.m3u8", false},
      {"http:///a.mp4", false},
      {"http://cdn.y.example:x/a.mp4", false},
      // Local and private hosts, whatever the map says.
      {"http://127.0.0.1:5000/a.mp4", false},
      {"http://127.1/a.mp4", false},
      {"http://2130706433/a.mp4", false},
      {"http://10.1.2.3/a.mp4", false},
      {"http://192.168.0.7/a.mp4", false},
      {"http://169.254.169.254/latest/meta-data", false},
      {"http://0.0.0.0:80/", false},
      {"http://[::1]:5000/a.mp4", false},
      {"http://[::ffff:127.0.0.1]/a.mp4", false},
      {"http://[fe80::1]/a.mp4", false},
      {"http://localhost:5000/a.mp4", false},
      {"http://LocalHost./a.mp4", false},
      {"http://media.localhost:5000/a.mp4", false},
      // Control characters.
      {"http://media.x.example/a.mp4\x03\x07", false},
      {"http://media.x.example/a\nb.mp4", false},
  };
  // EXPECT_EQ lets the loop run on after a mismatch, and the streamed address names the case that
  // failed.
  for (const Case& c : cases) {
    EXPECT_EQ(probe_target(c.address).has_value(), c.probed) << c.address;
  }
}

// The map is cleared first so that nothing routes the machine's name. Unrouted, the name is
// refused because it resolves locally. Once an entry of its own routes it, the same address is
// accepted, which the catch-all entry of the test above does not bring about for local names.
TEST(MediaAddressTest, AnUnroutedNameThatResolvesToThisMachineIsNotLookedAt) {
  unsetenv("QUAVERLY_CONNECT_TO");
  // The machine's own name resolves to a loopback address on most systems.
  char name[256] = {};
  // Passing one byte less than the buffer keeps its last zeroed byte as a terminator, because
  // gethostname need not terminate a name that was cut short.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  // If the name resolves elsewhere, the first expectation would prove nothing about local
  // resolution, so the test is skipped.
  if (!address::reaches_local(name)) GTEST_SKIP() << name << " does not resolve to this machine";
  EXPECT_FALSE(probe_target(std::string("http://") + name + "/a.mp4").has_value());
  // The temporary string ends after this statement, but setenv has already copied it.
  ScopedMap map((std::string(name) + ":80:127.0.0.1:8080").c_str());
  EXPECT_TRUE(probe_target(std::string("http://") + name + "/a.mp4").has_value());
}

// The proxy passes on a request of ffprobe's only for an http address, in origin form and
// without the hop's own header lines.
TEST(ProxyHeadsTest, RequestsInAbsoluteFormGoOnInOriginForm) {
  // The head arrives without its closing blank line. The absolute address is split into host and
  // port, the fragment "#f" is dropped, the Connection and Proxy-Connection lines are removed, and
  // the other lines keep their order. "Connection: close" and an empty line are appended.
  const std::optional<Forward> forward = forward_of(
      "GET http://media.pelvar.example:81/media/a.mp4?x=1#f HTTP/1.1\r\n"
      "User-Agent: Lavf/59.27.100\r\nRange: bytes=0-\r\nConnection: keep-alive\r\n"
      "Proxy-Connection: keep-alive\r\nHost: media.pelvar.example:81\r\nIcy-MetaData: 1");
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->host, "media.pelvar.example");
  EXPECT_EQ(forward->port, 81);
  EXPECT_EQ(forward->head,
            "GET /media/a.mp4?x=1 HTTP/1.1\r\nUser-Agent: Lavf/59.27.100\r\nRange: bytes=0-\r\n"
            "Host: media.pelvar.example:81\r\nIcy-MetaData: 1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(forward_of("GET http://cdn.example?q HTTP/1.1")->head,
            "GET /?q HTTP/1.1\r\nConnection: close\r\n\r\n");
  // Refused are: an origin-form line with no host, CONNECT, https, file, a control character in
  // the address, a bare method, and an empty head.
  for (const char* head : {"GET /media/a.mp4 HTTP/1.1", "CONNECT cdn.example:443 HTTP/1.1",
                           "GET https://cdn.example/a HTTP/1.1", "GET file:///etc/passwd HTTP/1.1",
                           "GET http://cdn.example/a\x03 HTTP/1.1", "GET", ""}) {
    EXPECT_FALSE(forward_of(head)) << head;
  }
}

// An answer goes back unless it redirects to where no request may go, or is an interim one.
TEST(ProxyHeadsTest, RedirectsOnlyToOutsideHostsOrTheSameOne) {
  // Location is judged only on redirects, so the 206 with a file address passes. Relative
  // locations pass even when their query holds a local address. The header name's case is ignored
  // and spaces around the value are trimmed. "//cdn.example" is judged by its host. One bad
  // Location among several refuses the answer. The interim 100 is refused, and an empty head
  // passes.
  const struct {
    const char* head;
    bool allowed;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5", true},
      {"HTTP/1.1 206 Partial Content\r\nLocation: file:///etc/passwd", true},
      {"HTTP/1.1 302 Found\r\nLocation: /media/b.mp4", true},
      {"HTTP/1.1 302 Found\r\nLocation: b.mp4?x=http://127.0.0.1/", true},
      {"HTTP/1.1 301 Moved\r\nlocation:   http://cdn.example/b.mp4  ", true},
      {"HTTP/1.1 307 Temporary\r\nLocation: HTTPS://cdn.example/b.mp4", true},
      {"HTTP/1.1 302 Found\r\nLocation: //cdn.example/b.mp4", true},
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:18765/admin", false},
      {"HTTP/1.1 302 Found\r\nLocation: //localhost/x", false},
      {"HTTP/1.1 302 Found\r\nLocation: http://[::1]/x", false},
      {"HTTP/1.1 303 See Other\r\nLocation: http://10.0.0.1/x", false},
      {"HTTP/1.1 302 Found\r\nLocation: file:///tmp/voice-memo.wav", false},
      {"HTTP/1.1 302 Found\r\nLocation: data:video/mp4;base64,AAAA", false},
      {"HTTP/1.1 302 Found\r\nLocation: concat:/a|/b", false},
      {"HTTP/1.1 302 Found\r\nLocation: tcp://127.0.0.1:1?listen", false},
      {"HTTP/1.1 302 Found\r\nLocation: /ok\r\nLocation: http://127.0.0.1/", false},
      {"HTTP/1.1 302 Found\r\nLocation: /a\x01b", false},
      {"HTTP/1.1 100 Continue", false},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_allowed(c.head), c.allowed) << c.head;
}

// ffprobe asks for an https origin in plain http, its port written out; the proxy knows the
// origin as one it reaches over TLS, also where a redirect leads.
TEST(ProxyHeadsTest, HttpsAddressesAreAskedForInPlainHttp) {
  Origin origin;
  EXPECT_EQ(plain_address("HTTPS://media.example/a.mp4?x=1", &origin),
            "http://media.example:443/a.mp4?x=1");
  EXPECT_EQ(origin, (Origin{"media.example", 443}));
  EXPECT_EQ(plain_address("https://u@[2001:db8::1]:8443", &origin), "http://[2001:db8::1]:8443");
  EXPECT_EQ(origin, (Origin{"2001:db8::1", 8443}));
  EXPECT_FALSE(plain_address("http://media.example/a.mp4"));
  EXPECT_FALSE(plain_address("https:///a.mp4"));
  // with_plain_locations rewrites only Location lines, whatever their case, and writes the name
  // back as "Location". It leaves relative values and other headers such as "X" as they were, and
  // appends each https origin it rewrote to origins.
  std::vector<Origin> origins;
  EXPECT_EQ(with_plain_locations("HTTP/1.1 302 Found\r\nlocation: https://cdn.example/b\r\n"
                                 "Location: /relative\r\nX: https://x.example/",
                                 origins),
            "HTTP/1.1 302 Found\r\nLocation: http://cdn.example:443/b\r\nLocation: /relative\r\n"
            "X: https://x.example/");
  EXPECT_EQ(origins, (std::vector<Origin>{{"cdn.example", 443}}));
}

// Only the Duration line and the stream lines that report_lines keeps survive, with their indent
// kept and the trailing "\r" removed. The h264 stream line is dropped, but the vp6f one is kept.
// The bracketed complaint that also mentions vp6f is dropped.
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

// Lines keep their own indent and are joined by two spaces. The second line's two leading spaces
// plus the separator give the four spaces before "Stream". An empty list gives an empty string.
TEST(ReportLinesTest, RunTogetherIntoOneLine) {
  EXPECT_EQ(one_line({"  Duration: 00:03:45.00, start: 0", "  Stream #0:1: Audio: aac, stereo, 128 kb/s"}),
            "  Duration: 00:03:45.00, start: 0    Stream #0:1: Audio: aac, stereo, 128 kb/s");
  EXPECT_EQ(one_line({}), "");
}

// With no Duration or stream line, the unbracketed complaint line is kept and the bracketed "[http
// @ …]" line and the empty lines are not. Input of blank or whitespace-only lines gives an empty
// list.
TEST(ReportLinesTest, WithoutMediaOnlyTheComplaintIsLeft) {
  EXPECT_EQ(report_lines("[http @ 0x1] HTTP error 404 Not Found\n"
                         "http://127.0.0.1:1/x.mp4: Server returned 404 Not Found\n\n"),
            std::vector<std::string>{"http://127.0.0.1:1/x.mp4: Server returned 404 Not Found"});
  EXPECT_TRUE(report_lines("").empty());
  EXPECT_TRUE(report_lines("\n \n").empty());
}

}  // namespace
}  // namespace qv::converter
