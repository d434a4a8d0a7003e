// Whom the running server counts, against each engine: networks, not addresses (IPv4 by /24,
// IPv6 by /48, in a network namespace of the test where any address of 2001:db8::/32 is this
// machine's); the room one network or two get in a song; the majority's title and length and
// top result; names the versions request cannot carry; and names that go to the server and
// come back in its reply exactly as the desktop program writes and reads them.
#include <gtest/gtest.h>

#include "platform/text/encoding.h"
#include "tests/central/engines/engine_fixture.h"
#include "tests/central/link_bytes.h"
#include "tests/support/private_network.h"
#include "ui/core/songs/central_request.h"

namespace qv::central::test {
namespace {

std::string osprel(int n) {
  return "http://www.osprel.example/watch/v" + std::to_string(n) + "/";
}

std::string answer_of(const std::string& title, const std::string& top,
                      const std::vector<PayloadVersion>& versions,
                      const std::string& artist = "The Lanterns") {
  return info_message("1", "http://media.example/a.mp4\n" + top + "\n") +
         song_message("1", song_payload(artist, title, versions));
}

std::string official(const std::string& title) {
  return answer_of(title, osprel(1), {{title + " (Official)", osprel(1), 235}});
}

using SourcesTest = EngineTest;

TEST_P(SourcesTest, TheQuorumCountsNetworksNotAddresses) {
  qv::test::PrivateNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  struct Case {
    std::string title;
    int quorum;
    std::vector<std::string> sources;
    bool answered;
  };
  const std::vector<Case> cases{
      {"Two of one 24", 2, {"127.0.2.1", "127.0.2.2"}, false},
      {"Two 24s", 2, {"127.0.2.1", "127.0.3.1"}, true},
      {"Three of one 48", 3, {"2001:db8:1:1::1", "2001:db8:1:2::1", "2001:db8:1:ff::7"}, false},
      {"Three 48s", 3, {"2001:db8:1::1", "2001:db8:2::1", "2001:db8:3::1"}, true},
      {"One 24 both ways", 2, {"127.0.4.1", "::ffff:127.0.4.2"}, false},
      {"A 24 and a 48", 2, {"127.0.4.1", "2001:db8:4::1"}, true},
  };
  for (const Case& c : cases) {
    ServerOptions options;
    options.listen = "::";
    ServerUnderTest central(config(c.quorum), options);
    ASSERT_TRUE(central.started());
    for (const std::string& source : c.sources) central.send_from(source, official(c.title));
    EXPECT_EQ(central.ask("The Lanterns", c.title).pages.size(), c.answered ? 1u : 0u) << c.title;
  }
}

// A network vouches for at most 16 versions of a song: its flood replaces its own versions,
// never another network's, so it cannot keep a genuine version from its quorum; and two
// networks that agree on 64 versions cannot keep ten networks' version out of the answer.
TEST_P(SourcesTest, NoNetworkFloodKeepsAGenuineVersionOut) {
  ServerUnderTest central(config(2));
  ASSERT_TRUE(central.started());
  const std::string genuine = "http://www.lunbi.example/videos/genuine/";
  auto junk = [](int first) {
    std::vector<PayloadVersion> versions;
    for (int n = first; n < first + 16; ++n) versions.push_back({"FREE download", osprel(n), 1});
    return versions;
  };
  // One network: a genuine version waits below the quorum while 80 junk versions come.
  central.send_from("127.0.20.1", answer_of("One Flood", genuine, {{"One Flood", genuine, 200}}));
  for (int message = 0; message < 5; ++message) {
    central.send_from("127.0.30." + std::to_string(message + 1),
                      answer_of("One Flood", osprel(message * 16), junk(message * 16)));
  }
  central.send_from("127.0.21.1", answer_of("One Flood", genuine, {{"One Flood", genuine, 200}}));
  EXPECT_EQ(central.ask("The Lanterns", "One Flood").pages, std::vector<std::string>{genuine});
  EXPECT_EQ(everything()->versions(u"The Lanterns", u"One Flood", 64).size(), 17u);

  // Two networks: 64 versions each, the same ones, all at the quorum when each sends them.
  for (const char* network : {"127.0.31.", "127.0.32."}) {
    for (int message = 0; message < 4; ++message) {
      central.send_from(network + std::to_string(message + 1),
                        answer_of("Two Floods", osprel(message * 16), junk(message * 16)));
    }
  }
  for (int n = 0; n < 10; ++n) {
    central.send_from("127.0." + std::to_string(40 + n) + ".1",
                      answer_of("Two Floods", genuine, {{"Two Floods", genuine, 200}}));
  }
  const auto answer = central.ask("The Lanterns", "Two Floods");
  ASSERT_FALSE(answer.pages.empty());
  EXPECT_EQ(answer.pages.front(), genuine);
  EXPECT_EQ(answer.titles.front(), "Two Floods");
  EXPECT_EQ(central.log_count(" kept=1 sent=1 "), 12u);
}

// A version's title and length are those the most networks gave, each on its own; on a tie the
// first given; a later majority changes them. The top result is what the most networks named.
TEST_P(SourcesTest, TheMajorityNamesAVersionAndItsTopResult) {
  ServerUnderTest central(config(2));
  ASSERT_TRUE(central.started());
  const std::string scam = "SCAM - call +1 555 0100 to unlock";
  struct Report {
    std::string title;
    int seconds;
  };
  struct Case {
    std::string song;
    std::vector<Report> reports;  // in order, each from a network of its own
    std::string title;
    std::string seconds;
  };
  const std::vector<Case> cases{
      {"Scam First", {{scam, 9999}, {"Real", 235}, {"Real", 235}}, "Real", "235"},
      {"Tie", {{"Real", 235}, {scam, 9999}}, "Real", "235"},
      {"Tie Scam First", {{scam, 9999}, {"Real", 235}}, scam, "9999"},
      {"Later Majority",
       {{scam, 9999}, {scam, 9999}, {"Real", 235}, {"Real", 235}, {"Real", 235}},
       "Real",
       "235"},
      {"Each On Its Own", {{"Real", 235}, {"Real", 236}, {scam, 235}}, "Real", "235"},
  };
  int network = 50;
  for (const Case& c : cases) {
    for (const Report& report : c.reports) {
      central.send_from("127.0." + std::to_string(network++) + ".1",
                        answer_of(c.song, osprel(1), {{report.title, osprel(1), report.seconds}}));
    }
    const auto answer = central.ask("The Lanterns", c.song);
    ASSERT_EQ(answer.pages.size(), 1u) << c.song;
    EXPECT_EQ(answer.titles[0], c.title) << c.song;
    EXPECT_EQ(answer.seconds[0], c.seconds) << c.song;
  }
  // A network that names its top result again and again, from many of its addresses, names it
  // once; the version two networks named comes first.
  const std::vector<PayloadVersion> both{{"Audio", osprel(2), 232}, {"Official", osprel(1), 235}};
  central.send_from("127.0.90.1", answer_of("Top", osprel(1), both));
  central.send_from("127.0.91.1", answer_of("Top", osprel(1), both));
  for (int address = 1; address <= 3; ++address) {
    central.send_from("127.0.92." + std::to_string(address), answer_of("Top", osprel(2), both));
  }
  EXPECT_EQ(central.ask("The Lanterns", "Top").pages,
            (std::vector<std::string>{osprel(1), osprel(2)}));
  // Another network changes its mind: its vote moves, and the versions stay as they are.
  central.send_from("127.0.91.1", answer_of("Top", osprel(2), both));
  EXPECT_EQ(central.ask("The Lanterns", "Top").pages,
            (std::vector<std::string>{osprel(2), osprel(1)}));
}

// The versions request turns a character past code 255 into "?", so it could name another
// song: such names are kept as they are and never answered by a request.
TEST_P(SourcesTest, NamesPastCode255AreNeverAnsweredForAnotherSong) {
  ServerUnderTest central(config(1));
  ASSERT_TRUE(central.started());
  const std::string ueno = "\xE4\xB8\x8A\xE9\x87\x8E";       // 上野
  const std::string moonlight = "\xE6\x9C\x88\xE5\x85\x89";  // 月光
  const std::string yamada = "\xE5\xB1\xB1\xE7\x94\xB0";     // 山田
  const std::string fireworks = "\xE8\x8A\xB1\xE7\x81\xAB";  // 花火
  central.send_from("127.0.2.1",
                    answer_of(moonlight, osprel(1), {{moonlight, osprel(1), 201}}, ueno));
  central.send_from("127.0.3.1",
                    answer_of(fireworks, osprel(2), {{fireworks, osprel(2), 202}}, yamada));
  // What the request of either song reads (as a desktop that still asks would send it).
  for (const auto& [artist, title] :
       std::vector<std::pair<std::string, std::string>>{{ueno, moonlight}, {yamada, fireworks}}) {
    const std::u16string url =
        ui::versions_request_url(u"http://central.quaverly.example:3001",
                                 text::utf8_to_utf16(artist), text::utf8_to_utf16(title));
    const auto reply = central.ask_target(text::to_ansi(url.substr(url.find(u"/?"))));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(ui::read_versions_reply(*reply).empty()) << text::utf16_to_utf8(*reply);
  }
  EXPECT_TRUE(
      everything()->versions(text::utf8_to_utf16(ueno), text::utf8_to_utf16(moonlight), 8).empty());
  // The song whose names really are "??" is answered as it is (and so would a request of a
  // desktop program that still asked for either song above: hence it does not ask).
  central.send_from("127.0.4.1", answer_of("??", osprel(3), {{"Question", osprel(3), 203}}, "??"));
  EXPECT_EQ(central.ask("??", "??").pages, std::vector<std::string>{osprel(3)});
  // Its keys are kept whole.
  EXPECT_FALSE(central.wait_for_log("\"" + ueno + "  " + moonlight + "\"").empty());
}

// Names as the desktop program encodes them in its request reach the song an agent reported,
// and its titles come back as they were when the desktop program reads the reply.
TEST_P(SourcesTest, AnyNameGoesThereAndBackUnchanged) {
  ServerUnderTest central(config(1));
  ASSERT_TRUE(central.started());
  const std::vector<std::string> names{
      "100% Rain", "C# & the +Plus Signs", "50/50 + 1",   "%41",
      "AC&DC=1+1", "Who? \"Hits\"",        "Caf\xC3\xA9", "Lock &key=1"};
  int network = 2;
  for (const std::string& name : names) {
    central.send_from("127.0." + std::to_string(network++) + ".1",
                      answer_of(name, osprel(1), {{name, osprel(1), 200}}, name));
  }
  for (const std::string& name : names) {
    const std::u16string text = text::utf8_to_utf16(name);
    const std::u16string url =
        ui::versions_request_url(u"http://central.quaverly.example:3001", text, text);
    const auto reply = central.ask_target(text::to_ansi(url.substr(url.find(u"/?"))));
    ASSERT_TRUE(reply) << name;
    const std::vector<ui::Version> versions = ui::read_versions_reply(*reply);
    ASSERT_EQ(versions.size(), 1u) << name;
    EXPECT_EQ(versions[0].title, text) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SourcesTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

}  // namespace
}  // namespace qv::central::test
