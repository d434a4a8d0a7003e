// The central server's readers of outside input: agents' links (pieces, field rules, the size
// limit, the room a reader keeps), the page addresses it keeps, the PROXY header, HTTP request
// heads and the versions request, and what it writes: its log lines and its reply (read back
// as the desktop program reads it). Also the networks it counts sources by, its per-network
// rate and its command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "central/central_server.h"
#include "central/command_line.h"
#include "central/log_line.h"
#include "central/networks.h"
#include "central/protocol/http_request.h"
#include "central/protocol/proxy_header.h"
#include "central/protocol/versions_request.h"
#include "central/rate_limit.h"
#include "platform/md5/md5.h"
#include "platform/text/encoding.h"
#include "tests/central/link_bytes.h"
#include "ui/core/songs/central_request.h"

namespace qv::central {
namespace {

using test::info_message;
using test::song_message;

// The song payload as the reader expects it: key, artist and title separated by \x01, then each
// version as title \x02 page \x02 seconds closed by \x01. Of its four versions the second has a
// blank page and the last has no closing \x01, which is why the test below expects only two of
// them.
const std::string kPayload =
    "the lanterns  paper moon parade\x01The Lanterns\x01Paper Moon Parade\x01"
    "Paper Moon Parade (Official)\x02http://www.osprel.example/watch/a/\x02"
    "235\x01"
    "Paper Moon Parade\x02 \x02"
    "200\x01"
    "Paper Moon Parade (Audio)\x02http://www.lunbi.example/videos/b/\x02"
    "232\x01"
    "Lost\x02http://www.pelvar.example/video/c\x02"
    "100";

// The same two-message stream is cut into pieces of 1, 5 and 64 bytes and then taken whole. Every
// split point then falls somewhere inside a message's framing, and a fresh reader is used for each
// piece size.
TEST(LinkReaderTest, WholeMessagesComeOutWhateverThePieces) {
  const std::string stream =
      info_message("7", "http://m/a.mp4\nhttp://p/a\n") + song_message("7", kPayload);
  // stream.size() as the piece size hands the whole stream to take() in one call.
  for (size_t piece : {size_t{1}, size_t{5}, size_t{64}, stream.size()}) {
    LinkReader reader;
    std::vector<LinkMessage> messages;
    // substr clamps at the end of the stream, so the last piece may be shorter than the others.
    for (size_t at = 0; at < stream.size(); at += piece) {
      // take() returns only the messages the new piece completed; they are moved out because a
      // song message carries its parsed SongVersions behind a pointer.
      for (LinkMessage& m : reader.take(std::string_view(stream).substr(at, piece))) {
        messages.push_back(std::move(m));
      }
    }
    ASSERT_EQ(messages.size(), 2u) << piece;
    EXPECT_EQ(messages[0].kind, LinkMessage::kInfo);
    // top_page is the second line of the info body, without its newline.
    EXPECT_EQ(messages[0].top_page, u"http://p/a");
    ASSERT_EQ(messages[1].kind, LinkMessage::kSong);
    ASSERT_TRUE(messages[1].song);
    const SongVersions& song = *messages[1].song;
    // The key is kept exactly as it was sent, double space included.
    EXPECT_EQ(song.key, u"the lanterns  paper moon parade");
    EXPECT_EQ(song.artist, u"The Lanterns");
    // The version without a page is left out, the last one (no code 1 after it) is lost.
    ASSERT_EQ(song.versions.size(), 2u);
    // The blank-page version was dropped, so index 1 is the third version in the payload: the
    // "(Audio)" one at 232 seconds.
    EXPECT_EQ(song.versions[1].page_url, u"http://www.lunbi.example/videos/b/");
    EXPECT_EQ(song.versions[1].seconds, 232);
    // After whole messages nothing should be left buffered, whatever the piece size was.
    EXPECT_EQ(reader.held(), 0u);
  }
}

// Where the format allows control characters (the separators) and where it does not.
TEST(LinkReaderTest, AFieldWithAControlCharacterOrOverTheLengthDropsTheMessage) {
  // One byte past the limit, made of ASCII so bytes and characters agree; `longest` sits exactly
  // at the limit.
  const std::string long_field(kLongestField + 1, 'x');
  const std::string longest(kLongestField, 'x');
  // "\xC3\xA9" is one character in two bytes: 2048 of them are within the limit.
  std::string longest_accented;
  // kLongestField characters of two bytes each. Such a field is 2 × kLongestField bytes, yet it is
  // still accepted, so the limit is counted in characters.
  for (size_t i = 0; i < kLongestField; ++i) longest_accented += "\xC3\xA9";
  struct Case {
    std::string message;
    LinkMessage::Kind kind;
  };
  // A well-formed version appended to song cases, so that any refusal comes only from the field
  // under test.
  const std::string good_version =
      "T\x02http://www.osprel.example/watch/a/\x02"
      "200\x01";
  // Each case puts one forbidden control character (\r, tab, \x01, \x03, DEL, \x02 inside a header
  // field, newline in the artist, \x07 in a version title, \x1b in trailing bytes) or one
  // over-long field into an otherwise good message. It also has the accepted cases at the limit,
  // and an unknown "HELLO" message, which is read whole but counted as kOther.
  const std::vector<Case> cases{
      {info_message("1", "http://m/a\nhttp://www.osprel.example/watch/a/\n"), LinkMessage::kInfo},
      {info_message("1", "http://m/a\r\nhttp://p/a\r\n"), LinkMessage::kRefused},
      {info_message("1", "http://m/a\nhttp://p/\ta\n"), LinkMessage::kRefused},
      {info_message("1\x01", "a\nb\n"), LinkMessage::kRefused},
      {info_message("1",
                    "a\nb\x03"
                    "c\n"),
       LinkMessage::kRefused},
      {info_message("1", "a\n" + long_field + "\n"), LinkMessage::kRefused},
      {info_message("1", "a\n" + longest + "\n"), LinkMessage::kInfo},
      {info_message("1", "a\n" + longest_accented + "\n"), LinkMessage::kInfo},
      {"INFO 1.0\x03"
       "1\x03"
       "0\x7f\x03"
       "0\x03"
       "a\nb\n\x03\x07",
       LinkMessage::kRefused},
      {song_message("1", "k  t\x01K\x01T\x01" + good_version), LinkMessage::kSong},
      {song_message("1", "k  t\x01K\x01T\x02x\x01" + good_version), LinkMessage::kRefused},
      {song_message("1", "k  t\x01K\nL\x01T\x01" + good_version), LinkMessage::kRefused},
      {song_message("1",
                    "k  t\x01K\x01T\x01T\x07\x02http://p/\x02"
                    "1\x01"),
       LinkMessage::kRefused},
      {song_message("1", "k  t\x01K\x01T\x01" + long_field +
                             "\x02http://p/\x02"
                             "1\x01"),
       LinkMessage::kRefused},
      {song_message("1", "k  t\x01K\x01T\x01T\x02http://p/" + long_field +
                             "\x02"
                             "1\x01"),
       LinkMessage::kRefused},
      {song_message("1", "k  t\x01K\x01T\x01" + good_version + "trailing\x1b"),
       LinkMessage::kRefused},
      {"HELLO\x03\x07", LinkMessage::kOther},
  };
  // A new reader per case keeps one refusal from affecting the next. Exactly one message comes out
  // even when it is refused, so a refusal is reported as a message with a kind and a refusal text.
  for (const Case& c : cases) {
    LinkReader reader;
    const std::vector<LinkMessage> messages = reader.take(c.message);
    // from_ansi then utf16_to_utf8 makes the raw bytes printable in the failure output.
    ASSERT_EQ(messages.size(), 1u) << text::utf16_to_utf8(text::from_ansi(c.message));
    EXPECT_EQ(messages[0].kind, c.kind) << c.message.substr(0, 80) << " " << messages[0].refusal;
  }
}

TEST(LinkReaderTest, AMessageOverTheLimitIsDroppedWholeOneUnderItIsRead) {
  // 300,000 versions do not fit in 256 KB: nothing of the message is read.
  std::string huge = "k  t\x01K\x01T\x01";
  // 300,000 versions of 33 bytes each come to about 9.9 MB, far over the 256 KB limit.
  for (int i = 0; i < 300000; ++i)
    huge +=
        "v\x02http://www.osprel.example/w/\x02"
        "1\x01";
  LinkReader reader;
  std::vector<LinkMessage> read;
  // The message is fed in 64 KB chunks, as a socket might deliver it.
  for (size_t at = 0; at < huge.size(); at += 65536) {
    for (LinkMessage& m :
         reader.take(std::string_view(song_message("1", huge)).substr(at, 65536))) {
      read.push_back(std::move(m));
    }
    // Once the reader has overflowed, the rest of the message need not be fed to show that it was
    // dropped.
    if (reader.overflowed()) break;
  }
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(reader.overflowed());
  // The reader let go of the partial message instead of holding it after the overflow.
  EXPECT_EQ(reader.held(), 0u);

  // 3,000 short versions fit; the reader reads them all, the server keeps 16.
  std::string many = "k  t\x01K\x01T\x01";
  // Each page differs, giving 38 to 42 bytes per version, about 120 KB in all, which is under the
  // limit.
  for (int i = 0; i < 3000; ++i) {
    many += "v\x02http://www.osprel.example/watch/" + std::to_string(i) +
            "/\x02"
            "1\x01";
  }
  // Asserting the size first keeps this half of the test about the reader, not about the limit.
  ASSERT_LT(song_message("1", many).size(), LinkReader::kLargestMessage);
  LinkReader second;
  const std::vector<LinkMessage> messages = second.take(song_message("1", many));
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(messages[0].song);
  EXPECT_EQ(messages[0].song->versions.size(), 3000u);
  // The reader keeps all 3,000 versions; the cut to kMostVersionsPerMessage happens only in
  // acceptable_versions.
  EXPECT_EQ(acceptable_versions(messages[0].song->versions, SiteHosts()).size(),
            kMostVersionsPerMessage);
}

// A reader that took a large message keeps little room for the few bytes of the next one.
TEST(LinkReaderTest, AReaderGivesItsRoomBackAfterALargeMessage) {
  // A 250 KB payload, close to the 256 KB limit, makes the reader's buffer grow large before the
  // next bytes arrive.
  const std::string large = song_message("1", std::string(250 * 1024, 'w'));
  struct Case {
    std::string after;  // what came after the large message
    size_t most_room;
  };
  // Nothing after the message should bring the room back to an empty string's capacity. One byte
  // or a 20-byte partial info header should need at most 64. A 20 KB partial message may keep up
  // to 80 KB, so the room stays in proportion to what is held.
  const std::vector<Case> cases{
      {"", std::string().capacity()},
      {"S", 64},
      {info_message("2", "a\nb\n").substr(0, 20), 64},
      {std::string(20 * 1024, 'x'), 80 * 1024},
  };
  for (const Case& c : cases) {
    LinkReader reader;
    const std::string stream = large + c.after;
    // The same 64 KB chunking as a socket read, so the large message's bytes and the trailing
    // bytes can share one take().
    for (size_t at = 0; at < stream.size(); at += 65536) {
      reader.take(std::string_view(stream).substr(at, 65536));
    }
    // The room can never be less than the bytes held, and the trailing bytes are still held as an
    // unfinished message.
    EXPECT_GE(reader.room(), reader.held());
    EXPECT_LE(reader.room(), c.most_room) << c.after.size();
    EXPECT_EQ(reader.held(), c.after.size());
    // in_message() reports a partly received message only when bytes follow the large one.
    EXPECT_EQ(reader.in_message(), !c.after.empty());
  }
}

TEST(SiteHostsTest, OnlyHttpPagesOnTheVideoSitesHostsAreKept) {
  // A default-constructed SiteHosts uses the built-in host list.
  const SiteHosts hosts;
  struct Case {
    std::u16string url;
    bool kept;
  };
  const std::vector<Case> cases{
      {u"http://www.osprel.example/watch/lt01v1os/", true},
      {u"https://www.corvan.example/watch?v=lt01v1co", true},
      {u"HTTP://WWW.Lunbi.Example/videos/x/", true},
      {u"http://www.pelvar.example:80/video/x.html", true},
      {u"http://www.wrenlo.example", true},
      {u"http://www.tarvik.example?x", true},
      {u"http://www.kestane.example/video/caf\u00e9", true},
      {u"javascript:alert(1)//http://www.osprel.example/", false},
      {u"file:///etc/passwd", false},
      {u"ftp://www.osprel.example/watch/a/", false},
      {u"http://ads1.example/", false},
      {u"http://www.osprel.example.evil.example/watch/a/", false},
      {u"http://www.osprel.example@evil.example/watch/a/", false},
      {u"http://user@www.osprel.example/watch/a/", false},
      {u"http://evil.example\\@www.osprel.example/", false},
      {u"http://www.osprel.example:x/watch/a/", false},
      {u"http://www.osprel.example:/", false},
      {u"http://www.osprel.exampl\u00e9/", false},
      {u"http://osprel.example/watch/a/", false},
      {u"//www.osprel.example/watch/a/", false},
      {u"www.osprel.example/watch/a/", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hosts.accepts(c.url), c.kept) << text::utf16_to_utf8(c.url);
  }
  // A comma list of hosts is trimmed, lowercased and stripped of empty entries, and it replaces
  // the built-in list, as the next assertion shows.
  const SiteHosts own(" Video.Example , ,other.example");
  EXPECT_EQ(own.hosts(), (std::vector<std::string>{"video.example", "other.example"}));
  EXPECT_TRUE(own.accepts(u"https://video.example/1"));
  EXPECT_FALSE(own.accepts(u"https://www.osprel.example/watch/a/"));
}

TEST(SiteHostsTest, AMessagesVersionsAreKeptOnceEachUpToSixteen) {
  std::vector<Version> versions;
  // The first version's host is not on the list, so acceptable_versions drops it.
  versions.push_back({u"ad", u"http://ads.example/1", 100});
  for (int i = 0; i < 20; ++i) {
    // i % 18 gives pages 0 to 17 and then repeats 0 and 1, so 18 distinct pages stand among 20
    // versions.
    const std::u16string page =
        text::from_ansi("http://www.osprel.example/watch/" + std::to_string(i % 18) + "/");
    versions.push_back({u"t", page, 200});
  }
  const std::vector<Version> kept = acceptable_versions(versions, SiteHosts());
  // Duplicates are dropped, order is kept and the count stops at 16, which leaves pages 0 through
  // 15.
  ASSERT_EQ(kept.size(), 16u);
  EXPECT_EQ(kept.front().page_url, u"http://www.osprel.example/watch/0/");
  EXPECT_EQ(kept.back().page_url, u"http://www.osprel.example/watch/15/");
}

TEST(ProxyHeaderTest, TheClientsAddressComesFromAWellFormedHeaderOnly) {
  struct Case {
    std::string received;
    ProxyHeader::State state;
    std::string source;
    size_t length;
  };
  const std::vector<Case> cases{
      {"PROXY TCP4 203.0.113.7 192.0.2.1 51000 3003\r\nINFO", ProxyHeader::kRead, "203.0.113.7",
       45},
      {"PROXY TCP6 2001:db8::7 2001:db8::1 51000 3001\r\n", ProxyHeader::kRead, "2001:db8::7", 47},
      {"PROXY UNKNOWN\r\n", ProxyHeader::kRead, "", 15},
      {"PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n", ProxyHeader::kRead, "", 35},
      {"PROXY TCP4 203.0.113.7 192.0.2.1 51000 3003", ProxyHeader::kIncomplete, "", 0},
      {"PRO", ProxyHeader::kIncomplete, "", 0},
      {"", ProxyHeader::kIncomplete, "", 0},
      {"INFO 1.0\x03", ProxyHeader::kBad, "", 0},
      {"GET / HTTP/1.1\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY TCP4 203.0.113.7 192.0.2.1 51000\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY TCP4 2001:db8::7 192.0.2.1 1 2\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY TCP6 203.0.113.7 192.0.2.1 1 2\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY TCP4 203.0.113.7 192.0.2.1 65536 3003\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY TCP4 203.0.113.7 192.0.2.1 0800 3003\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY TCP4 203.0.113.7\t192.0.2.1 1 2\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY TCP4 203.0.113.7  192.0.2.1 1 2\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY UDP4 203.0.113.7 192.0.2.1 1 2\r\n", ProxyHeader::kBad, "", 0},
      {"PROXY \r\n", ProxyHeader::kBad, "", 0},
      {"PROXY TCP4 203.0.113.7 192.0.2.1 1 2\n", ProxyHeader::kIncomplete, "", 0},
      {"PROXY " + std::string(120, 'x'), ProxyHeader::kBad, "", 0},
  };
  // length is what the caller skips to reach the client's own bytes; it stays 0 unless the header
  // was read.
  for (const Case& c : cases) {
    const ProxyHeader header = read_proxy_header(c.received);
    EXPECT_EQ(header.state, c.state) << c.received;
    EXPECT_EQ(header.source, c.source) << c.received;
    EXPECT_EQ(header.length, c.length) << c.received;
  }
}

TEST(HttpRequestTest, HeadsAreReadUpToTheirEmptyLineAndNoFurther) {
  struct Case {
    std::string received;
    HttpRequestHead::State state;
    std::string target;
    bool keep_alive;
    bool has_body;
  };
  // One Connection header naming both keep-alive and close counts as keep-alive. HTTP/1.0 closes
  // unless keep-alive is asked for, and bare LF line ends are accepted. A body is signalled by a
  // nonzero Content-Length or by chunked encoding. The 20,000-byte header exceeds the 16,384-byte
  // limit, while an HTTP/2 version, an absolute target, a control byte, a header without a colon
  // or an empty request line are bad.
  const std::vector<Case> cases{
      {"GET /?getversions=8&artist=a HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1",
       HttpRequestHead::kRead, "/?getversions=8&artist=a", true, false},
      {"GET /a HTTP/1.1\r\nConnection: Keep-Alive, close\r\n\r\n", HttpRequestHead::kRead, "/a",
       true, false},
      {"GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", HttpRequestHead::kRead, "/a", false, false},
      {"GET /a HTTP/1.0\r\n\r\n", HttpRequestHead::kRead, "/a", false, false},
      {"GET /a HTTP/1.0\nConnection: keep-alive\n\n", HttpRequestHead::kRead, "/a", true, false},
      {"POST /a HTTP/1.1\r\nContent-Length: 12\r\n\r\n", HttpRequestHead::kRead, "/a", true, true},
      {"GET /a HTTP/1.1\r\nContent-Length: 000\r\n\r\n", HttpRequestHead::kRead, "/a", true, false},
      {"GET /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HttpRequestHead::kRead, "/a", true,
       true},
      {"GET /a HTTP/1.1\r\nHost: x\r\n", HttpRequestHead::kIncomplete, "", false, false},
      {"GET /a HTTP/1.1\r\nX: " + std::string(20000, 'a'), HttpRequestHead::kTooLarge, "", false,
       false},
      {"GET /a HTTP/2\r\n\r\n", HttpRequestHead::kBad, "", false, false},
      {"GET http://x/a HTTP/1.1\r\n\r\n", HttpRequestHead::kBad, "", false, false},
      {"GET /a\x01 HTTP/1.1\r\n\r\n", HttpRequestHead::kBad, "", false, false},
      {"GET /a HTTP/1.1\r\nNo colon\r\n\r\n", HttpRequestHead::kBad, "", false, false},
      {"\r\n\r\n", HttpRequestHead::kBad, "", false, false},
  };
  for (const Case& c : cases) {
    const HttpRequestHead head = read_request_head(c.received, 16384);
    EXPECT_EQ(head.state, c.state) << c.received.substr(0, 60);
    // Target and flags mean something only for a head that was read.
    if (head.state != HttpRequestHead::kRead) continue;
    EXPECT_EQ(head.target, c.target);
    EXPECT_EQ(head.keep_alive, c.keep_alive) << c.received;
    EXPECT_EQ(head.has_body, c.has_body) << c.received;
  }
  // A pipelined request after the head is left for the next read.
  const HttpRequestHead first = read_request_head(cases[0].received, 16384);
  // length ends right after the blank line, so the pipelined second request is left untouched.
  EXPECT_EQ(cases[0].received.substr(first.length), "GET / HTTP/1.1");
  // A head that arrives a byte at a time is found where it ends.
  const std::string request = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nnext";
  // searched carries how far earlier calls have already looked, so the blank line is found without
  // rescanning from the start.
  size_t searched = 0;
  for (size_t n = 1; n <= request.size(); ++n) {
    const HttpRequestHead head = read_request_head(request.substr(0, n), 16384, searched);
    if (head.state == HttpRequestHead::kRead) {
      // The request is 32 bytes and the head ends at byte 28, just before "next", so the head is
      // found exactly when its last byte arrives.
      EXPECT_EQ(n, request.size() - 4);
      EXPECT_EQ(head.length, request.size() - 4);
      break;
    }
    ASSERT_EQ(head.state, HttpRequestHead::kIncomplete);
    searched = n;
  }
  // http_response writes the status line, type, length and, for true, a keep-alive Connection
  // header.
  EXPECT_EQ(http_response(200, "text/plain", "ab", true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
            "Connection: keep-alive\r\n\r\nab");
}

std::string signature(const std::string& latin1) {
  // The signature is the hex MD5 of the Latin-1 bytes of artist and title joined, followed by
  // kSignatureSalt; the test passes the joined text as one string.
  return md5::hex_digest(latin1 + std::string(kSignatureSalt));
}

TEST(VersionsRequestTest, ReadsTheFieldsByTheirKeysFromBothEnds) {
  // "\xE9" is é in Latin-1, the same byte the target sends as %E9.
  const std::string key = signature("AC&DC=1+1Caf\xE9 Song");
  const auto request =
      read_versions_request("/?getversions=8&artist=AC&DC=1+1&title=Caf%E9%20Song&key=" + key);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->limit, 8u);
  EXPECT_EQ(request->artist, u"AC&DC=1+1");
  EXPECT_EQ(request->title, u"Caf\u00e9 Song");
  EXPECT_TRUE(signature_matches(*request));
  // A key one character short, one too long, all zeros, with its first character changed, or empty
  // must each fail to match.
  for (const std::string& wrong : {key.substr(0, 31), key + "0", std::string(32, '0'),
                                   std::string(key).replace(0, 1, "X"), std::string()}) {
    VersionsRequest forged = *request;
    forged.key = wrong;
    EXPECT_FALSE(signature_matches(forged)) << wrong;
  }
  VersionsRequest renamed = *request;
  // A key valid for one title must not sign another.
  renamed.title = u"Other";
  EXPECT_FALSE(signature_matches(renamed));
  // No query, a non-numeric limit, a missing artist or title, a limit too large for its type, and
  // an unrelated parameter are each refused.
  for (const char* bad :
       {"/", "/?getversions=x&artist=a&title=b&key=c", "/?getversions=8&title=b&key=c",
        "/?getversions=8&artist=a&key=c",
        "/?getversions=99999999999999999999999&artist=a&title=b&key=c", "/?other=1"}) {
    EXPECT_FALSE(read_versions_request(bad)) << bad;
  }
}

TEST(VersionsRequestTest, TheReplyEscapesWhatWouldEndAValue) {
  // In a title, space, quote, % and + are percent-escaped while é and 中 pass through. The URL is
  // left as it is, and the duration is written as a quoted string.
  EXPECT_EQ(versions_reply({{u"Say \"Hi\" 100% + \u00e9\u4e2d", u"http://p/a?b=1&c", 240}}),
            u"{\"versions\":[{\"title\":\"Say%20%22Hi%22%20100%25%20%2B%20\u00e9\u4e2d\","
            u"\"url\":\"http://p/a?b=1&c\",\"duration\":\"240\"}]}");
  EXPECT_EQ(versions_reply({}), u"{\"versions\":[]}");
}

// What memory keeps of an answer gives the very bytes the answer read from the database gives,
// cut at any limit.
TEST(VersionsRequestTest, APackedAnswerGivesTheSameReplyBytes) {
  // These cover quotes and braces, a surrogate pair, an empty title with a negative duration, and
  // a 300-character title with a duration beyond 32 bits.
  const std::vector<Version> versions{
      {u"Say \"Hi\" 100% + \u00e9\u4e2d {x}", u"http://p/a?b=1&c", 240},
      {u"\U0001F3B5 note, comma", u"https://www.lunbi.example/videos/\u00e9/", 0},
      {u"", u"http://p/empty-title", -5},
      {std::u16string(300, u'w'), u"http://p/long", 9999999999}};
  const std::string packed = pack_versions(versions);
  EXPECT_EQ(packed_count(packed), versions.size());
  // For every limit the packed form must give the same UTF-16LE bytes as the reply built from the
  // first `limit` versions. A limit of 0 gives an empty list, and 64 gives all four versions.
  for (size_t limit : {0, 1, 2, 4, 64}) {
    const std::vector<Version> first(versions.begin(),
                                     versions.begin() + std::min(limit, versions.size()));
    EXPECT_EQ(packed_reply_utf16le(packed, limit), text::to_utf16le(versions_reply(first)))
        << limit;
  }
  EXPECT_EQ(packed_reply_utf16le(pack_versions({}), 8), text::to_utf16le(u"{\"versions\":[]}"));
  // An empty packed string counts as no versions.
  EXPECT_EQ(packed_count(""), 0u);
}

// Names as the desktop program sends them (its own encoding, which keeps "&", "+", "=" and the
// like as they are) are read back as they were, signed, and every title comes back from the
// reply as it was, read the way the desktop reads it ("+" a space, "%XX" a byte).
TEST(VersionsRequestTest, AnyNameGoesAndComesBackUnchanged) {
  // Each name holds a character the request or the reply must carry through: %, #, &, +, =,
  // quotes, non-ASCII, a tab and punctuation, a lone % or +, and a lookalike "&key=".
  const std::vector<std::u16string> names{
      u"100% Rain",
      u"C# & the +Plus Signs",
      u"50/50 + 1",
      u"%41",
      u"AC&DC=1+1",
      u"Who? #1 \"Hits\"",
      u"Caf\u00e9 \u00bfQu\u00e9?",
      u"Tab\tand ~'()*!;:@,$",
      u"%",
      u"+",
      u"Lock &key=1",
  };
  // An artist may even hold "&title=" (the title is found from the end); a title holding it
  // would be read as another split of the same signed text.
  for (std::u16string_view artist : {u"The Lanterns", u"R&B + 1", u"A&title=B&key=C"}) {
    for (const std::u16string& title : names) {
      // The URL is built exactly as the desktop program builds it; the target is everything from
      // "/?", turned into bytes with to_ansi.
      const std::u16string url =
          ui::versions_request_url(u"http://central.quaverly.example:3001", artist, title);
      const std::string target = text::to_ansi(url.substr(url.find(u"/?")));
      const auto request = read_versions_request(target);
      ASSERT_TRUE(request) << target;
      EXPECT_EQ(request->artist, artist) << target;
      EXPECT_EQ(request->title, title) << target;
      EXPECT_TRUE(signature_matches(*request)) << target;
      // The reply is read back with the desktop's own reader, so both sides of the format are
      // checked together.
      const std::vector<ui::Version> back = ui::read_versions_reply(
          versions_reply({{title, u"http://www.osprel.example/watch/a/?x=1&y=+", 200}}));
      ASSERT_EQ(back.size(), 1u) << target;
      // The tab is the one character that does not survive the trip; it comes back as a space.
      EXPECT_EQ(back[0].title, title == u"Tab\tand ~'()*!;:@,$" ? u"Tab and ~'()*!;:@,$" : title);
      EXPECT_EQ(back[0].address, u"http://www.osprel.example/watch/a/?x=1&y=+");
    }
  }
}

TEST(LogLineTest, WhatAPeerSentIsLoggedWithPrintableCharactersOnly) {
  struct Case {
    std::string sent;
    std::string logged;
  };
  // Valid UTF-8 text stays as sent. C0 controls, DEL, the C1 control 0x9B, a bidi override and a
  // line separator are written as \x{hex}. A bad byte becomes U+FFFD, shown escaped, and a
  // backslash is doubled so that no escape in the log can be forged.
  const std::vector<Case> cases{
      {"INFO 7 http://www.osprel.example/watch/a/", "INFO 7 http://www.osprel.example/watch/a/"},
      {"Zo\xC3\xAB & Cr\xC3\xA8me", "Zo\xC3\xAB & Cr\xC3\xA8me"},
      {"a\x1b[2Jb\rc\nd\x7f", "a\\x{1B}[2Jb\\x{D}c\\x{A}d\\x{7F}"},
      {"\xC2\x9B"
       "31m",
       "\\x{9B}31m"},
      {"left\xE2\x80\xAEright\xE2\x80\xA8", "left\\x{202E}right\\x{2028}"},
      {"bad \xFF byte", "bad \\x{FFFD} byte"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_line(c.sent), c.logged) << c.sent;
  const std::string long_line = printable_line(std::string(5000, 'a'));
  // A long line is cut to kLongestLogLine characters followed by "...".
  EXPECT_EQ(long_line, std::string(kLongestLogLine, 'a') + "...");
}

TEST(RateLimitTest, EachNetworkGetsItsMessagesAMinuteAndNoNetworkIsRefusedForRoom) {
  using Clock = RateLimit::Clock;
  const Clock::time_point t0 = Clock::now();
  // Three messages a minute per network, with at most two networks remembered.
  RateLimit rate(3, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rate.allow("10.0.0.0/24", t0), RateLimit::kAllowed);
  // Only the first refusal in a window is marked kFirstRefused; later ones in the same minute are
  // plain kRefused.
  EXPECT_EQ(rate.allow("10.0.0.0/24", t0), RateLimit::kFirstRefused);
  EXPECT_EQ(rate.allow("10.0.0.0/24", t0 + std::chrono::seconds(59)), RateLimit::kRefused);
  EXPECT_EQ(rate.allow("10.0.1.0/24", t0), RateLimit::kAllowed);
  // The table is full: a third network takes the place of the one seen least recently (the
  // first, which starts a fresh window when it comes back).
  EXPECT_EQ(rate.allow("10.0.2.0/24", t0 + std::chrono::seconds(30)), RateLimit::kAllowed);
  EXPECT_EQ(rate.remembered(), 2u);
  // Allowed although its window from t0 was used up, which shows that the first network was
  // forgotten and started afresh.
  EXPECT_EQ(rate.allow("10.0.0.0/24", t0 + std::chrono::seconds(31)), RateLimit::kAllowed);
  // Thirty seconds into the fresh window opened at 31 s, this is only its second message.
  EXPECT_EQ(rate.allow("10.0.0.0/24", t0 + std::chrono::seconds(61)), RateLimit::kAllowed);
  // Thousands of networks at once: every one of them gets its first message through.
  RateLimit many(1, 100);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(many.allow("net " + std::to_string(i), t0), RateLimit::kAllowed) << i;
  }
  EXPECT_EQ(many.remembered(), 100u);
  // A rate of 0 turns the limit off.
  RateLimit off(0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(off.allow("10.0.0.0/24", t0), RateLimit::kAllowed);
}

TEST(NetworksTest, AnAddressCountsAsItsNetwork) {
  struct Case {
    std::string address;
    SourcePrefixes prefixes;
    std::string source;
  };
  const SourcePrefixes usual;
  // The default prefixes are /24 for IPv4 and /48 for IPv6. An IPv4-mapped IPv6 address counts as
  // its IPv4 network, and a prefix of 0 puts every address in one source. Text that is not an
  // address is returned unchanged as its own source.
  const std::vector<Case> cases{
      {"127.0.0.2", usual, "127.0.0.0/24"},
      {"127.0.0.3", usual, "127.0.0.0/24"},
      {"127.0.3.1", usual, "127.0.3.0/24"},
      {"203.0.113.77", {16, 48}, "203.0.0.0/16"},
      {"203.0.113.77", {32, 48}, "203.0.113.77/32"},
      {"::ffff:127.0.2.9", usual, "127.0.2.0/24"},
      {"2001:db8:1:1::1", usual, "2001:db8:1::/48"},
      {"2001:db8:1:ffff:1:2:3:4", usual, "2001:db8:1::/48"},
      {"2001:db8:2::1", usual, "2001:db8:2::/48"},
      {"2001:db8:1:1::1", {24, 64}, "2001:db8:1:1::/64"},
      {"2001:db8:1:1::1", {24, 0}, "::/0"},
      {"::1", usual, "::/48"},
      {"not an address", usual, "not an address"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(source_of(c.address, c.prefixes), c.source) << c.address;
  }
}

TEST(NetworksTest, TrustedNetworksAreReadFromAListAndHoldTheirAddressesOnly) {
  // Spaces after commas are allowed. A bare address becomes /32, and a mapped /120 becomes the
  // IPv4 /24 (120 − 96).
  const auto trusted =
      read_networks("10.1.0.0/16, 192.0.2.7,2001:db8::/32,::ffff:198.51.100.0/120");
  ASSERT_TRUE(trusted);
  ASSERT_EQ(trusted->size(), 4u);
  EXPECT_EQ((*trusted)[1].text(), "192.0.2.7/32");
  EXPECT_EQ((*trusted)[3].text(), "198.51.100.0/24");
  struct Case {
    std::string address;
    bool trusted;
  };
  // Mapped IPv4 addresses are matched against IPv4 networks. Loopback is not trusted unless
  // listed, and an empty string or an address carrying a prefix is never contained.
  const std::vector<Case> cases{
      {"10.1.255.3", true},     {"10.2.0.1", false},       {"192.0.2.7", true},
      {"192.0.2.8", false},     {"2001:db8:ff::1", true},  {"2001:db9::1", false},
      {"198.51.100.200", true}, {"::ffff:10.1.0.1", true}, {"::ffff:10.9.0.1", false},
      {"::1", false},           {"127.0.0.1", false},      {"", false},
      {"10.1.0.1/8", false},
  };
  for (const Case& c : cases) EXPECT_EQ(any_contains(*trusted, c.address), c.trusted) << c.address;
  // Refused lists: empty input, a prefix too long for its family, an empty or non-numeric prefix,
  // a three-part IPv4 address, a trailing comma, a host name, and a mapped prefix under 96 that no
  // IPv4 range can express.
  for (const char* wrong : {"", "10.0.0.0/33", "10.0.0.0/", "10.0.0.0/x", "10.0.0/8", "::/129",
                            "10.0.0.0/8,", "host.example/8", "::ffff:10.0.0.0/95", " / "}) {
    EXPECT_FALSE(read_networks(wrong)) << wrong;
  }
}

TEST(CommandLineTest, FlagsSetTheServerAndItsStoreAndWrongOnesAreNamed) {
  std::string error;
  // With no arguments every setting takes its default.
  const auto defaults = read_command_line({}, error);
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->agent_port, 3003);
  EXPECT_EQ(defaults->versions_port, 3001);
  EXPECT_EQ(defaults->server.listen, "127.0.0.1");
  EXPECT_EQ(defaults->server.max_connections, 512u);
  EXPECT_EQ(defaults->server.rate, 120);
  EXPECT_EQ(defaults->server.max_connections_per_source, 16u);
  EXPECT_EQ(defaults->server.source_prefixes.v4, 24);
  EXPECT_EQ(defaults->server.source_prefixes.v6, 48);
  EXPECT_TRUE(defaults->server.trusted_proxies.empty());
  EXPECT_EQ(defaults->store.sqlite_path, "central.db");
  EXPECT_TRUE(defaults->store.postgres.empty());
  EXPECT_EQ(defaults->store.quorum, 2);
  // Seven video-site hosts are built in.
  EXPECT_EQ(defaults->server.site_hosts.hosts().size(), 7u);

  // Every flag is given a value other than its default, so each assertion below can only pass if
  // that flag was read.
  const auto set = read_command_line({"--agent-port",
                                      "0",
                                      "--versions-port",
                                      "4001",
                                      "--listen",
                                      "0.0.0.0",
                                      "--quorum",
                                      "1",
                                      "--rate",
                                      "0",
                                      "--max-connections",
                                      "64",
                                      "--max-connections-per-source",
                                      "4",
                                      "--source-prefix-v4",
                                      "32",
                                      "--source-prefix-v6",
                                      "64",
                                      "--trusted-proxies",
                                      "10.0.0.0/8,::1",
                                      "--site-hosts",
                                      "a.example,b.example",
                                      "--postgres",
                                      "dbname=q",
                                      "--postgres-read",
                                      "port=5433 dbname=q",
                                      "--workers",
                                      "3"},
                                     error);
  ASSERT_TRUE(set) << error;
  EXPECT_EQ(set->agent_port, 0);
  EXPECT_EQ(set->versions_port, 4001);
  EXPECT_EQ(set->server.listen, "0.0.0.0");
  EXPECT_EQ(set->store.quorum, 1);
  EXPECT_EQ(set->server.rate, 0);
  EXPECT_EQ(set->server.max_connections, 64u);
  EXPECT_EQ(set->server.max_connections_per_source, 4u);
  EXPECT_EQ(set->server.source_prefixes.v4, 32);
  EXPECT_EQ(set->server.source_prefixes.v6, 64);
  ASSERT_EQ(set->server.trusted_proxies.size(), 2u);
  // A bare IPv6 address becomes a /128 network.
  EXPECT_EQ(set->server.trusted_proxies[1].text(), "::1/128");
  EXPECT_TRUE(set->server.site_hosts.accepts(u"http://b.example/x"));
  EXPECT_EQ(set->store.postgres, "dbname=q");
  EXPECT_EQ(set->store.postgres_read, "port=5433 dbname=q");
  EXPECT_EQ(set->server.workers, 3u);

  // Refused: a port over 65535, a quorum of 0, a negative rate, no connections allowed, prefixes
  // wider than their family, a host name among proxies, an unknown flag, a host list of blanks
  // only, --postgres-read on its own, --database with no value, and an unrecognised option.
  for (const std::vector<std::string>& wrong :
       std::vector<std::vector<std::string>>{{"--agent-port", "70000"},
                                             {"--quorum", "0"},
                                             {"--rate", "-1"},
                                             {"--max-connections", "0"},
                                             {"--source-prefix-v4", "33"},
                                             {"--source-prefix-v6", "129"},
                                             {"--trusted-proxies", "10.0.0.0/8,proxy.example"},
                                             {"--proxy-protocol"},
                                             {"--site-hosts", " , "},
                                             {"--postgres-read", "dbname=q"},
                                             {"--database"},
                                             {"--colour", "red"}}) {
    // Cleared so that each refusal is seen to write its own error.
    error.clear();
    EXPECT_FALSE(read_command_line(wrong, error)) << wrong[0];
    EXPECT_FALSE(error.empty());
  }
  // Every bound is in the help text.
  const std::string help = usage_text();
  // The help text must name each limit and flag, so that a change to a bound shows up in the usage
  // text as well.
  for (const char* bound :
       {"512", "120", "10 s", "120 s", "256 KB", "2048", "16 versions", "64 versions", "min(N, 64)",
        "www.kestane.example", "--trusted-proxies", "--postgres-read", "--quorum",
        "--max-connections-per-source", "--source-prefix-v4", "--source-prefix-v6", "SIGHUP",
        "16 MB", "once a minute"}) {
    EXPECT_NE(help.find(bound), std::string::npos) << bound;
  }
}

}  // namespace
}  // namespace qv::central
