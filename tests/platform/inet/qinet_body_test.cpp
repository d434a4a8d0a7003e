// Response bodies, statuses and the raw header text.
#include <ostream>
#include <string>
#include <vector>

#include "inet_fixture.h"

namespace qv::inet::testing {
namespace {

// One body to fetch and the read size to pull it in. The same path appears with different pulls,
// so PrintTo adds the pull to the name.
struct BodyCase {
  const char* path;
  size_t size;
  bool text;      // generated as text_pattern (and sent compressed) rather than pattern
  uint32_t pull;  // bytes asked for by each read
};

void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.path << " in pulls of " << c.pull;
}

class QinetBodyTest : public QinetTest, public ::testing::WithParamInterface<BodyCase> {};

// Reads until a read succeeds with 0 bytes, which marks the end. For example, /bytes/777777 in
// pulls of 300000 gives 300000, 300000, 177777 and then 0.
TEST_P(QinetBodyTest, ArrivesExactlyInFullPulls) {
  const BodyCase& c = GetParam();
  Handle r = get(c.path);
  ASSERT_TRUE(r);
  std::string body;
  std::vector<char> buffer(c.pull);
  for (;;) {
    // A non-zero sentinel, so an out-parameter the read did not set is not taken for the end of
    // the body.
    uint32_t got = 12345;
    ASSERT_EQ(qinet_read(r.get(), buffer.data(), c.pull, &got), 1);
    if (got == 0) break;
    body.append(buffer.data(), got);
    // A read waits for all it asked for; only the last one may come up short.
    if (got < c.pull) {
      // A short read is allowed only once the whole body has arrived.
      ASSERT_EQ(body.size(), c.size);
    }
  }
  EXPECT_EQ(body.size(), c.size);
  EXPECT_TRUE(body == (c.text ? text_pattern(c.size) : pattern(c.size)));
  // The end stays the end.
  uint32_t got = 1;
  EXPECT_EQ(qinet_read(r.get(), buffer.data(), c.pull, &got), 1);
  // A further read after the end still succeeds and gives 0 bytes.
  EXPECT_EQ(got, 0u);
}

// In the chunked case, 700001 bytes in pulls of 65536 come as 10 full pulls totalling 655360, then
// 44641, then 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, QinetBodyTest,
    ::testing::Values(BodyCase{"/bytes/0", 0, false, 1000}, BodyCase{"/bytes/1", 1, false, 1000},
                      BodyCase{"/bytes/1048576", 1048576, false, 1000},
                      // One read larger than the whole body, and than the pause threshold.
                      BodyCase{"/bytes/1048576", 1048576, false, 4u << 20},
                      BodyCase{"/bytes/777777", 777777, false, 300000},
                      BodyCase{"/chunked/700001", 700001, false, 65536},
                      BodyCase{"/text/300000", 300000, true, 4096}));

// The raw headers still show the server's Content-Encoding, yet the reads return the decoded text.
TEST_F(QinetTest, CompressedBodyIsDecoded) {
  Handle r = get("/text/300000");
  ASSERT_TRUE(r);
  EXPECT_NE(headers_of(r.get()).find("Content-Encoding: "), std::string::npos);
  EXPECT_EQ(body_of(r.get()), text_pattern(300000));
}

// After one 1000-byte read, the site must have produced well under the 64 MiB of /huge. The limit
// 32u << 20 is 32 MiB.
TEST_F(QinetTest, BodyIsPulledNotFetchedWhole) {
  Handle r = get("/huge");
  ASSERT_TRUE(r);
  char buffer[1000];
  uint32_t got = 0;
  ASSERT_EQ(qinet_read(r.get(), buffer, sizeof buffer, &got), 1);
  ASSERT_EQ(got, sizeof buffer);
  EXPECT_EQ(std::string(buffer, got), pattern(1000));
  // Fetching 64 MiB before the first read returned would have made the site produce it all.
  EXPECT_LT(site.huge_produced(), 32u << 20);
}

struct StatusCase {
  int status;
  const char* status_line;
  const char* body;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.status;
}

class QinetStatusTest : public QinetTest, public ::testing::WithParamInterface<StatusCase> {};

// A 404, 500 or 204 is not a failed open. The handle is valid and the body reads as the server
// sent it, which is empty for 204.
TEST_P(QinetStatusTest, AnyStatusOpensAndItsBodyReads) {
  const StatusCase& c = GetParam();
  Handle r = get("/status/" + std::to_string(c.status));
  ASSERT_TRUE(r);
  // rfind at position 0 returning 0 means the raw headers begin with the expected status line.
  EXPECT_EQ(headers_of(r.get()).rfind(c.status_line, 0), 0u) << headers_of(r.get());
  EXPECT_EQ(body_of(r.get()), c.body);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QinetStatusTest,
    ::testing::Values(StatusCase{404, "HTTP/1.1 404 Not Found\r\n", "status 404"},
                      StatusCase{500, "HTTP/1.1 500 Internal Server Error\r\n", "status 500"},
                      StatusCase{204, "HTTP/1.1 204 No Content\r\n", ""}));

// The size is passed in and out in bytes of UTF-16, so it must be even. The returned size counts
// the text without its terminator: chars is the text's length, and buffer[chars] holds the zero.
TEST_F(QinetTest, RawHeadersAreCrLfLinesEndingInAnEmptyLine) {
  Handle r = get("/bytes/5");
  ASSERT_TRUE(r);
  uint32_t bytes = 4096;
  std::u16string buffer(bytes / 2, u'#');
  ASSERT_EQ(qinet_raw_headers(r.get(), buffer.data(), &bytes), 1);
  ASSERT_EQ(bytes % 2, 0u);
  const size_t chars = bytes / 2;
  ASSERT_LT(chars, buffer.size());
  EXPECT_EQ(buffer[chars], u'\0');
  const std::string text = qv::text::utf16_to_utf8(std::u16string_view(buffer.data(), chars));
  EXPECT_EQ(text.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nContent-Length: 5\r\n"), std::string::npos) << text;
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  EXPECT_EQ(text.find("\r\n\r\n"), text.size() - 4);  // one empty line, at the end
  // Every LF must follow a CR, and every CR must come before an LF.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
    }
  }
}

// A call whose buffer is null or too small returns 0 and sets the size to what is needed, counting
// the 2-byte terminator. For example, if needed is 100, a 98-byte buffer fails and reports 100. A
// 100-byte buffer succeeds and reports 98, with the zero in the last character.
TEST_F(QinetTest, RawHeadersTellTheSizeNeededWhenTheBufferIsTooSmall) {
  Handle r = get("/bytes/5");
  ASSERT_TRUE(r);
  uint32_t needed = 0;
  EXPECT_EQ(qinet_raw_headers(r.get(), nullptr, &needed), 0);
  ASSERT_GT(needed, 40u);
  ASSERT_EQ(needed % 2, 0u);

  char16_t small[2] = {u'x', u'y'};
  uint32_t bytes = sizeof small;
  EXPECT_EQ(qinet_raw_headers(r.get(), small, &bytes), 0);
  EXPECT_EQ(bytes, needed);
  // A failed call leaves the caller's buffer unchanged.
  EXPECT_EQ(small[0], u'x');  // left alone

  std::u16string exact(needed / 2, u'#');
  bytes = needed - 2;  // one character short of the terminator
  EXPECT_EQ(qinet_raw_headers(r.get(), exact.data(), &bytes), 0);
  EXPECT_EQ(bytes, needed);
  bytes = needed;
  ASSERT_EQ(qinet_raw_headers(r.get(), exact.data(), &bytes), 1);
  EXPECT_EQ(bytes, needed - 2);
  EXPECT_EQ(exact.back(), u'\0');
}

// The test site answers /header-bytes with an X-Value header made of the bytes given in hex. Valid
// UTF-8 is decoded as UTF-8, and other bytes are taken one character per byte as ISO-8859-1.
struct HeaderTextCase {
  const char* hex;  // raw bytes of the header value
  std::u16string expected;
};

void PrintTo(const HeaderTextCase& c, std::ostream* os) {
  *os << c.hex;
}

class QinetHeaderTextTest : public QinetTest,
                            public ::testing::WithParamInterface<HeaderTextCase> {};

TEST_P(QinetHeaderTextTest, HeaderBytesBecomeUtf16) {
  Handle r = get(std::string("/header-bytes?v=") + GetParam().hex);
  ASSERT_TRUE(r);
  auto text = raw_headers(r.get());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(u"\r\nX-Value: " + GetParam().expected + u"\r\n"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, QinetHeaderTextTest,
                         ::testing::Values(
                             // Plain ASCII.
                             HeaderTextCase{"616263", u"abc"},
                             // UTF-8 "Grüße".
                             HeaderTextCase{"4772c3bcc39f65", u"Gr\u00fc\u00dfe"},
                             // Not UTF-8: ISO-8859-1 "café".
                             HeaderTextCase{"636166e9", u"caf\u00e9"}));

}  // namespace
}  // namespace qv::inet::testing
