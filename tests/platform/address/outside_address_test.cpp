// Which addresses outside input may name, and how its control characters are made harmless.
#include "platform/address/outside_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "platform/text/controls.h"

namespace qv::address {
namespace {

TEST(LocalIpTest, EveryRangeThatIsNotThePublicInternet) {
  const struct {
    const char* host;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.1.2", true},
      {"10.0.0.1", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"192.168.1.1", true},
      {"169.254.169.254", true},
      {"100.64.0.1", true},
      {"0.0.0.0", true},
      {"224.0.0.251", true},
      {"255.255.255.255", true},
      {"8.8.8.8", false},
      {"93.184.216.34", false},
      {"192.0.0.8", true},
      // The resolver's other spellings of 127.0.0.1 and of 10.0.0.1.
      {"127.1", true},
      {"2130706433", true},
      {"0x7f.1", true},
      {"017700000001", true},
      {"012.0.0.1", true},
      // IPv6: loopback, unspecified, unique local, link-local, multicast, IPv4 inside.
      {"::1", true},
      {"[::1]", true},
      {"::", true},
      {"fd12:3456::1", true},
      {"fe80::1%25eth0", true},
      {"ff02::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.1.1.1", true},
      {"::ffff:8.8.8.8", false},
      {"64:ff9b::7f00:1", true},
      {"2001:db8::1", false},
      {"[2606:4700::1111]", false},
      // Names are not numbers.
      {"localhost", false},
      {"www.corvan.example", false},
      {"127.0.0.1.nip.example", false},
  };
  // Prints the host beside a failure so the failing row is clear.
  for (const auto& c : cases) EXPECT_EQ(is_local_ip(std::string_view(c.host)), c.local) << c.host;
}

// The sockaddr overload judges the address bytes the resolver returned. An IPv4-mapped IPv6
// address is judged by its IPv4 part. Any family other than IPv4 or IPv6, such as AF_UNIX, counts
// as local.
TEST(LocalIpTest, SocketAddressesAsTheResolverGivesThem) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &v4.sin_addr);
  EXPECT_TRUE(is_local_ip(reinterpret_cast<sockaddr*>(&v4)));
  inet_pton(AF_INET, "203.0.113.9", &v4.sin_addr);
  EXPECT_FALSE(is_local_ip(reinterpret_cast<sockaddr*>(&v4)));
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:192.168.0.1", &v6.sin6_addr);
  EXPECT_TRUE(is_local_ip(reinterpret_cast<sockaddr*>(&v6)));
  inet_pton(AF_INET6, "2001:4860::8888", &v6.sin6_addr);
  EXPECT_FALSE(is_local_ip(reinterpret_cast<sockaddr*>(&v6)));
  sockaddr unix_socket{};
  unix_socket.sa_family = AF_UNIX;
  EXPECT_TRUE(is_local_ip(&unix_socket));
}

// Matches whole labels, without regard to case, with or without a trailing dot: localhost itself
// or any name ending in a localhost label. Names that merely contain or extend the word are false,
// and so is the empty string.
TEST(LocalNameTest, LocalhostAndTheNamesUnderIt) {
  for (const char* name :
       {"localhost", "LOCALHOST", "localhost.", "media.localhost", "a.b.LocalHost."}) {
    EXPECT_TRUE(is_local_name(name)) << name;
  }
  for (const char* name : {"localhost.example", "mylocalhost", "localhostx", ".localhost.com",
                           "www.corvan.example", ""}) {
    EXPECT_FALSE(is_local_name(name)) << name;
  }
}

// Only http and https are accepted, with any letter case. The host is what follows the last @ in
// the authority, and it ends at /, ?, # or a port. The port defaults to 80 for http and must be
// between 1 and 65535. An IPv6 host needs brackets, which are removed. Leading spaces, a space, a
// backslash or a control character anywhere make the whole address fail.
TEST(WebAddressTest, HttpAndHttpsAddressesThatNameAHost) {
  const struct {
    const char* address;
    const char* host;  // nullptr: no web address
    uint16_t port;
  } cases[] = {
      {"http://www.corvan.example/watch?v=1", "www.corvan.example", 80},
      {"HTTPS://media.example:8443", "media.example", 8443},
      {"hTTp://user:pw@cdn.example:81/a?b#c", "cdn.example", 81},
      {"http://[::1]:3050/", "::1", 3050},
      {"http://cdn.example?x=1", "cdn.example", 80},
      {"http://cdn.example#x", "cdn.example", 80},
      {"http://a@b@cdn.example/", "cdn.example", 80},
      {"ftp://cdn.example/a", nullptr, 0},
      {"file:///etc/passwd", nullptr, 0},
      {"data:video/mp4;base64,AAAA", nullptr, 0},
      {"javascript:alert(1)", nullptr, 0},
      {"//cdn.example/a", nullptr, 0},
      {"http:cdn.example", nullptr, 0},
      {"http://", nullptr, 0},
      {"http:///a", nullptr, 0},
      {"http://:80/a", nullptr, 0},
      {"http://cdn.example:0/", nullptr, 0},
      {"http://cdn.example:65536/", nullptr, 0},
      {"http://cdn.example:8x/", nullptr, 0},
      {"http://[::1/", nullptr, 0},
      {"http://::1/", nullptr, 0},
      {"http://cdn example/", nullptr, 0},
      {"http://cdn.example\\@127.0.0.1/", nullptr, 0},
      {"http://cdn.example/a\x03\x07SONG", nullptr, 0},
      {" http://cdn.example/", nullptr, 0},
  };
  for (const auto& c : cases) {
    const std::optional<WebAddress> web = parse_web_address(c.address);
    if (!c.host) {
      EXPECT_FALSE(web) << c.address;
      continue;
    }
    // ASSERT leaves the test at the first address that fails to parse, so later rows are not run
    // after such a failure.
    ASSERT_TRUE(web) << c.address;
    EXPECT_EQ(web->host, c.host) << c.address;
    EXPECT_EQ(web->port, c.port) << c.address;
  }
}

// The host must parse as a web address and be neither a local number nor a local name. Both the
// UTF-8 and UTF-16 forms are checked, and non-ASCII characters in the path are allowed.
TEST(WebAddressTest, OutsideAddressesAreWebAddressesOfHostsThatAreNotLocal) {
  EXPECT_TRUE(is_outside_web_address("http://www.pelvar.example/video/x.html"));
  EXPECT_TRUE(is_outside_web_address(u"https://media.example/\u00e4.mp4"));
  for (const char16_t* address :
       {u"http://127.0.0.1:18765/admin/delete?all=1", u"http://localhost/x",
        u"http://media.localhost:80/x", u"http://[::ffff:7f00:1]/", u"http://10.0.0.7/",
        u"file:///tmp/voice-memo.wav", u"tcp://127.0.0.1:18997?listen", u"http://cdn.example/\x01x",
        u"http://cdn.example/x\x7f"}) {
    // A view built from a pointer stops at the first zero. That is why the zero-character case
    // below gives its length, 21, explicitly.
    EXPECT_FALSE(is_outside_web_address(std::u16string_view(address)));
  }
  // A zero character is a control character like the others, wherever it stands.
  EXPECT_FALSE(is_outside_web_address(std::u16string_view(u"http://cdn.example/\0x", 21)));
}

// reaches_local also asks the resolver, so it depends on this machine's name service. A name that
// does not resolve, like the reserved .invalid, is not local.
TEST(ReachesLocalTest, NumbersNamesAndWhatTheResolverSays) {
  EXPECT_TRUE(reaches_local("127.0.0.1"));
  EXPECT_TRUE(reaches_local("[::1]"));
  EXPECT_TRUE(reaches_local("localhost"));
  EXPECT_FALSE(reaches_local("8.8.8.8"));
  EXPECT_FALSE(reaches_local("no-such-host.invalid"));
}

// Characters 0 to 31 and 127 are each replaced by one space, so the length never changes: 33
// controls give 33 spaces.
TEST(ControlsTest, EveryControlCharacterBecomesASpace) {
  std::u16string all;
  for (char16_t c = 0; c < 32; ++c) all += c;
  all += u'\x7f';
  EXPECT_TRUE(text::has_control(all));
  EXPECT_EQ(text::without_controls(all), std::u16string(33, u' '));
  // "&#3;" is plain text, not a control, and is left as written.
  EXPECT_EQ(text::without_controls(u"Song&#3;\x03\x07SONG 1.0\x01"), u"Song&#3;  SONG 1.0 ");
  // Everything else stays: the Latin-1 controls 128-159 are the named references' characters.
  const std::u16string kept = u"a\u0080\u0096\u00a0\u2028\U0001F3B5~";
  // C1 controls, a no-break space, the line separator and a character outside the BMP are all kept
  // unchanged.
  EXPECT_FALSE(text::has_control(kept));
  EXPECT_EQ(text::without_controls(kept), kept);
  EXPECT_TRUE(text::has_control(std::string_view("ab\x03", 3)));
  // The narrow overload sees UTF-8 bytes at or above 0x80 as ordinary characters.
  EXPECT_FALSE(text::has_control(std::string_view("\xc3\xa4", 2)));
}

}  // namespace
}  // namespace qv::address
