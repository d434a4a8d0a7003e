// What comes back for a song: the agent's "SONG 1.0" and "INFO 1.0" payloads, and the central
// server's versions request (encoding, signature) and reply, also against the central server
// stand-in on 127.0.0.1.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "central/central_server.h"
#include "platform/md5/md5.h"
#include "platform/text/encoding.h"
#include "ui/core/songs/agent_messages.h"
#include "ui/core/songs/central_request.h"
#include "ui/core/app/hosts.h"
#include "ui/core/text/percent_coding.h"
#include "ui/core/songs/song_resolution.h"

namespace qv::ui {
namespace {

// song_versions splits the payload on code 1: the key, artist and title come first, then one
// title, address and seconds triple per version, its fields split by code 2.
TEST(AgentMessagesTest, ASongPayloadGivesTheVersionsFollowedByCode1) {
  const std::u16string head =
      u"key\x01"
      u"Artist\x01"
      u"Title\x01";
  // The table covers the edge cases. A payload with key and artist but no title still reads, as
  // zero versions, while key alone or an empty payload gives no value at all.
  const struct {
    std::u16string payload;
    size_t versions;  // SIZE_MAX: the message counts for nothing
  } cases[] = {
      // Two versions: exactly five code 1 characters.
      {head + u"A\x02http://a/\x02"
              u"200\x01"
              u"B\x02http://b/\x02"
              u"75\x01",
       2},
      // The last version lacks its code 1: it is lost.
      {head + u"A\x02http://a/\x02"
              u"200\x01"
              u"B\x02http://b/\x02"
              u"75",
       1},
      // A version without an address is left out.
      {head + u"A\x02\x02"
              u"200\x01"
              u"B\x02http://b/\x02"
              u"75\x01",
       1},
      {head, 0},
      {u"key\x01"
       u"Artist\x01",
       0},
      {u"key\x01", SIZE_MAX},
      {u"", SIZE_MAX},
  };
  // Each payload is printed as UTF-8 on failure, so the failing case can be told apart.
  for (const auto& c : cases) {
    const auto versions = song_versions(c.payload);
    if (c.versions == SIZE_MAX) {
      EXPECT_FALSE(versions) << text::utf16_to_utf8(c.payload);
      continue;
    }
    ASSERT_TRUE(versions) << text::utf16_to_utf8(c.payload);
    EXPECT_EQ(versions->size(), c.versions) << text::utf16_to_utf8(c.payload);
  }
  // The title's character references are decoded to plain characters. " 235s" still reads as 235
  // seconds, and "?" reads as 0 instead of dropping its version.
  const auto versions = song_versions(head +
                                      u"Rock &amp; Roll &quot;Live&quot;\x02http://r/\x02"
                                      u" 235s\x01"
                                      u"X\x02http://x/\x02?\x01");
  ASSERT_EQ(versions->size(), 2u);
  EXPECT_EQ((*versions)[0].title, u"Rock & Roll \"Live\"");
  EXPECT_EQ((*versions)[0].address, u"http://r/");
  EXPECT_EQ((*versions)[0].seconds, 235);
  EXPECT_EQ((*versions)[1].seconds, 0);
}

// A title's references are decoded once, and checked after that: a code that decoding brings
// out drops its version, as one written plainly drops the message. Escapes are no references.
TEST(AgentMessagesTest, TitlesAreDecodedOnceAndCheckedAfterwards) {
  const std::u16string head = u"key\x01"
                              u"Artist\x01"
                              u"Title\x01";
  // Five titles go in and three come out. "%" and "+" stay as written, percent escapes are not
  // decoded, and "&#3;", "&#7;" and "&#9;" decode to control characters, so those versions are
  // dropped.
  const auto versions = song_versions(head +
                                      u"100% Rain\x02http://a/\x02"
                                      u"200\x01"
                                      u"C# &amp; the +Plus Signs\x02http://b/\x02"
                                      u"200\x01"
                                      u"%2503Y%2507 %41\x02http://c/\x02"
                                      u"200\x01"
                                      u"Forged&#3;SONG&#7;\x02http://d/\x02"
                                      u"200\x01"
                                      u"Tab&#9;\x02http://e/\x02"
                                      u"200\x01");
  ASSERT_TRUE(versions);
  std::vector<std::u16string> titles;
  for (const Version& v : *versions) titles.push_back(v.title);
  // Only the decoded "&amp;" changes any kept title.
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"100% Rain", u"C# & the +Plus Signs",
                                                 u"%2503Y%2507 %41"}));
}

TEST(AgentMessagesTest, FieldsAreReadByTheirPlaces) {
  // The fields are kind, entry id, two echo values and the payload. A message ends with code 3
  // followed by code 7.
  const auto info = read_agent_message(
      u"INFO 1.0\x03"
      u"12\x03"
      u"0\x03"
      u"0\x03"
      u"m\n  http://p/  \r\n\x03\x07");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, AgentMessageKind::info);
  EXPECT_EQ(info->entry_id, 12);
  // info_top_page takes the payload's second line with spaces and the carriage return trimmed. A
  // payload with no second line gives an empty address.
  EXPECT_EQ(info_top_page(info->payload), u"http://p/");
  EXPECT_EQ(info_top_page(u"only one line\n"), u"");
  const auto song = read_agent_message(
      u"SONG 1.0\x03"
      u"3\x03"
      u"payload\x03\x07");
  ASSERT_TRUE(song);
  EXPECT_EQ(song->kind, AgentMessageKind::song);
  EXPECT_EQ(song->payload, u"payload");
  // Text with no code 3 field separators, such as an HTTP request, is no agent message.
  EXPECT_FALSE(read_agent_message(u"GET /?loadsong=1 HTTP/1.1\r\n\r\n"));
  // Only version "1.0" of a kind is accepted.
  EXPECT_FALSE(
      read_agent_message(u"SONG 1.1\x03"
                         u"3\x03"
                         u"payload\x03\x07"));
  // entry_id_of rejects an empty id, zero, a sign, trailing or leading characters, and a ten-digit
  // id, though that one fits an int. Leading zeros are accepted, so "007" gives 7.
  for (const char16_t* id : {u"", u"0", u"-1", u"1x", u" 1", u"1234567890"}) {
    EXPECT_EQ(entry_id_of(id), 0) << text::utf16_to_utf8(id);
  }
  EXPECT_EQ(entry_id_of(u"007"), 7);
}

// A message whose fields hold a separator where none may stand is dropped whole: an older or
// foreign agent cannot make one message read as two, nor shift a version's fields.
TEST(AgentMessagesTest, MalformedMessagesAreDropped) {
  const std::u16string head =
      u"key\x01"
      u"Artist\x01"
      u"Title\x01";
  const std::u16string version =
      u"A\x02http://a/\x02"
      u"200\x01";
  // These are read: a payload with "\r\n", an empty INFO payload, and a SONG whose last version
  // lacks its code 1. What is dropped whole: a field too many or too few, a missing or trailed
  // terminator, code 7 in the id, code 1 or 2 in an INFO payload or a SONG key, a newline in a
  // title, and a version with two or four fields.
  const struct {
    std::u16string text;
    bool read;
  } cases[] = {
      {u"INFO 1.0\x03"
       u"7\x03"
       u"0\x03"
       u"0\x03"
       u"m\r\nhttp://p/\n\x03\x07",
       true},
      {u"INFO 1.0\x03"
       u"7\x03"
       u"0\x03"
       u"0\x03\x03\x07",
       true},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head + version + version + u"\x03\x07",
       true},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head + version + u"B\x02http://b/\x03\x07",
       true},
      // A field too many or too few.
      {u"INFO 1.0\x03"
       u"7\x03"
       u"0\x03"
       u"0\x03"
       u"m\nhttp://p/\n\x03"
       u"2\x03\x07",
       false},
      {u"INFO 1.0\x03"
       u"7\x03"
       u"0\x03"
       u"m\nhttp://p/\n\x03\x07",
       false},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head +
           u"\x03"
           u"2\x03\x07",
       false},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head + version,
       false},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head + version + u"\x03\x07x",
       false},
      // Control characters where no separator stands.
      {u"INFO 1.0\x03"
       u"7\x07\x03"
       u"0\x03"
       u"0\x03"
       u"m\nhttp://p/\n\x03\x07",
       false},
      {u"INFO 1.0\x03"
       u"7\x03"
       u"0\x03"
       u"0\x03"
       u"m\nhttp://p/\x01\n\x03\x07",
       false},
      {u"INFO 1.0\x03"
       u"7\x03"
       u"0\x03"
       u"0\x03"
       u"m\nhttp://p/\x02\n\x03\x07",
       false},
      {u"SONG 1.0\x03"
       u"7\x03"
       u"key\x02x\x01"
       u"Artist\x01"
       u"Title\x01" +
           version + u"\x03\x07",
       false},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head +
           u"A\x02http://a/\x02"
           u"200\x02javascript:x\x01\x03\x07",
       false},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head + u"A\x02http://a/\x01\x03\x07",
       false},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head +
           u"A\nB\x02http://a/\x02"
           u"200\x01\x03\x07",
       false},
      {u"SONG 1.0\x03"
       u"7\x03" +
           head +
           u"A\x02http://a/\x02"
           u"2\x02"
           u"0\x02\x03\x07",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_agent_message(c.text).has_value(), c.read) << text::utf16_to_utf8(c.text);
  }
}

// store_versions puts version i in slot i + 1, so many[98] lands in slot 99. The count includes
// the slot before the first version, which is why one version gives a count of 2.
TEST(AgentMessagesTest, VersionsBeyondTheLastSlotAreDropped) {
  VersionList list;
  std::vector<Version> many(150, Version{u"http://v/", u"V", 200});
  many[98].title = u"last kept";
  store_versions(list, many);
  // Only 99 of the 150 versions fit, since the count stops at kVersionSlots.
  EXPECT_EQ(list.count, kVersionSlots);
  EXPECT_EQ(list.slot[99].title, u"last kept");
  // Storing again replaces the whole list: slot 2, filled before, is empty afterwards.
  store_versions(list, {many[0]});
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.slot[2].address, u"");
}

// Each character is encoded on its own. Space and unsafe ASCII become uppercase %XX, Latin-1
// letters are escaped by their byte (é as %E9), and characters beyond Latin-1 become "?", which
// stays as written. "&", "=" and "+" are not escaped.
TEST(CentralRequestTest, NamesAreEncodedCharacterByCharacterAndSigned) {
  const struct {
    const char16_t* text;
    const char16_t* encoded;
  } cases[] = {
      {u"The Lanterns", u"The%20Lanterns"},
      {u"AC&DC=1+1", u"AC&DC=1+1"},
      {u"_!~'()*/:;?@,-.$", u"_!~'()*/:;?@,-.$"},
      {u"#1 \"100%\"", u"%231%20%22100%25%22"},  // "#" would end the address
      {u"Caf\u00e9 \u4e2d", u"Caf%E9%20?"},
      {u"a\tb<c>", u"a%09b%3Cc%3E"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_central_value(c.text), c.encoded) << text::utf16_to_utf8(c.text);
  }
  // The signature is the MD5 hex digest of artist and title, narrowed the same way but not escaped
  // (é as byte E9, 中 as "?"), followed by a fixed suffix.
  EXPECT_EQ(central_signature(u"Caf\u00e9", u" \u4e2d"), md5::hex_digest("Caf\xe9 ?vuzazado.tz"));
  // The request has the form base + "/?getversions=8&artist=" + encoded artist + "&title=" +
  // encoded title + "&key=" + signature.
  EXPECT_EQ(versions_request_url(u"http://central.quaverly.example:3001", u"The Lanterns",
                                 u"Paper Moon Parade"),
            u"http://central.quaverly.example:3001/?getversions=8&artist=The%20Lanterns&title="
            u"Paper%20Moon%20Parade&key=" +
                text::from_ansi(md5::hex_digest("The LanternsPaper Moon Paradevuzazado.tz")));
}

TEST(CentralRequestTest, TheReplyGivesOneVersionPerObjectEnd) {
  // There are three objects. The one with an empty "url" is left out, and the field order inside
  // an object does not matter.
  const std::u16string reply =
      u"{\"versions\":[{\"title\":\"Paper%20Moon+Parade%2b%e9\",\"url\":\"http://a/?x=1&y\","
      u"\"duration\":\"235\"},{\"title\":\"No address\",\"url\":\"\",\"duration\":\"1\"},"
      u"{\"duration\":\"75\",\"url\":\"http://b/\",\"title\":\"\u4e2d\"}]}";
  const std::vector<Version> versions = read_versions_reply(reply);
  ASSERT_EQ(versions.size(), 2u);
  // Titles are percent-decoded, with "+" read as a space. "%2b" gives "+", and "%e9" gives é from
  // its Latin-1 byte. Addresses keep their "&" and "?" as written.
  EXPECT_EQ(versions[0].title, u"Paper Moon Parade+\u00e9");
  EXPECT_EQ(versions[0].address, u"http://a/?x=1&y");
  EXPECT_EQ(versions[0].seconds, 235);
  EXPECT_EQ(versions[1].title, u"\u4e2d");
  EXPECT_EQ(versions[1].seconds, 75);
  // An empty reply gives no versions, and so does an object that is never closed.
  EXPECT_TRUE(read_versions_reply(u"").empty());
  EXPECT_TRUE(read_versions_reply(u"{\"title\":\"t\",\"url\":\"http://a/\"").empty());
  // from_utf16le reads byte pairs low byte first. "A\0" gives A and "\x2d\x4e" gives U+4E2D, while
  // the odd last byte "!" is dropped.
  EXPECT_EQ(text::from_utf16le(std::string("A\0\x2d\x4e!", 5)), u"A\u4e2d");
}

// The central server's reply is outside input like any other: titles lose their control
// characters, and versions whose address is no outside web address are left out.
TEST(CentralRequestTest, TheReplysTitlesAndAddressesAreCleaned) {
  const std::u16string reply =
      u"{\"versions\":["
      u"{\"title\":\"Song%03%07SONG 1.0%031\",\"url\":\"http://a.example/\",\"duration\":\"200\"},"
      u"{\"title\":\"Script\",\"url\":\"javascript:alert(1)\",\"duration\":\"1\"},"
      u"{\"title\":\"File\",\"url\":\"file:///etc/passwd\",\"duration\":\"1\"},"
      u"{\"title\":\"Local\",\"url\":\"http://127.0.0.1:3050/?songinfo=1\",\"duration\":\"1\"},"
      u"{\"title\":\"Split\",\"url\":\"http://b.example/%01x\",\"duration\":\"1\"},"
      u"{\"title\":\"Fine\",\"url\":\"https://c.example/v\",\"duration\":\"75\"}]}";
  const std::vector<Version> versions = read_versions_reply(reply);
  ASSERT_EQ(versions.size(), 2u);
  // Each decoded control character becomes a space, so "%03%07" leaves two spaces in the title.
  EXPECT_EQ(versions[0].title, u"Song  SONG 1.0 1");
  EXPECT_EQ(versions[0].address, u"http://a.example/");
  EXPECT_EQ(versions[1].address, u"https://c.example/v");
}

// The request as the program sends it (its session, QUAVERLY_CONNECT_TO) to the central
// server stand-in, which knows a song an agent sent it.
TEST(CentralRequestTest, TheCentralServerAnswersTheProgramsSignedRequest) {
  central::SongStore store;
  central::CentralServer server(store, nullptr);
  ASSERT_TRUE(server.start(0, 0));
  setenv("QUAVERLY_CONNECT_TO", server.connect_to().c_str(), 1);
  const std::u16string artist = u"AC&DC=1+1 #2";
  const std::u16string title = u"Caf\u00e9 100%";
  // The stored key is the artist and title lower-cased and joined by two spaces. The names hold
  // "&", "=", "+", "#", "%" and é, which the encoding must carry through the round trip.
  ASSERT_TRUE(store.add({u"ac&dc=1+1 #2  caf\u00e9 100%",
                         artist,
                         title,
                         {{u"Caf\u00e9 \"Live\" 100%", u"http://a.example/?v=1&w=2", 241},
                          {u"Second", u"http://b.example/", 75}}}));
  // The session is opened here and closed at the end of the test. program_services takes it from
  // the channel to make its requests to the central server.
  auto channel = std::make_shared<SearchChannel>();
  channel->session = qinet_open(u"test agent", 1, nullptr);
  ASSERT_NE(channel->session, nullptr);
  const ResolutionServices services = program_services(channel, "/nowhere/", kPageServerPort);
  EXPECT_EQ(services.central_base, kCentralServerBase);

  // The reply, read as in TheReplyGivesOneVersionPerObjectEnd, gives the stored versions in their
  // stored order.
  const std::vector<Version> versions = read_versions_reply(
      services.ask_central(versions_request_url(services.central_base, artist, title)));
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].title, u"Caf\u00e9 \"Live\" 100%");
  EXPECT_EQ(versions[0].address, u"http://a.example/?v=1&w=2");
  EXPECT_EQ(versions[0].seconds, 241);
  EXPECT_EQ(versions[1].seconds, 75);
  // A request whose names do not match its signature gets nothing.
  std::u16string forged = versions_request_url(services.central_base, artist, title);
  forged.replace(forged.find(u"100"), 3, u"200");
  EXPECT_EQ(services.ask_central(forged), u"");
  qinet_close(channel->session);
  unsetenv("QUAVERLY_CONNECT_TO");
  server.stop();
}

}  // namespace
}  // namespace qv::ui
