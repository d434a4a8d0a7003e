// The running central server against each engine, spoken to over its ports: agents' messages
// answered to signed requests, the agents' top result first, the poisoning attempts one network
// can make, messages over the limits, the bounds on connections (per port and per network),
// time and rate, how a link is closed when a message of it was not stored, the PROXY header
// from trusted proxies only, and two instances on one database.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "central/networks.h"
#include "platform/text/encoding.h"
#include "tests/central/engines/engine_fixture.h"
#include "tests/central/link_bytes.h"
#include "tests/support/raw_client.h"

namespace qv::central::test {
namespace {

using namespace std::chrono_literals;
using qv::test::RawClient;

std::string osprel(int n) {
  return "http://www.osprel.example/watch/lt01v" + std::to_string(n) + "os/";
}
std::string lunbi(int n) {
  return "http://www.lunbi.example/videos/lt01v" + std::to_string(n) + "lu/";
}

// An agent's whole answer: INFO with its top page, then SONG with the versions.
std::string agent_answer(const std::string& id, const std::string& top,
                         const std::vector<PayloadVersion>& versions,
                         const std::string& title = "Paper Moon Parade") {
  return info_message(id, "http://media.example/a.mp4\n" + top + "\n") +
         song_message(id, song_payload("The Lanterns", title, versions));
}

// Waits until the server has closed the client's connection; false when it stays open.
bool closed_by_server(RawClient& client, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (client.receive_some(until)) {
  }
  return client.closed();
}

using ServerTest = EngineTest;

TEST_P(ServerTest, AnAgentsAnswerIsGivenToSignedRequestsOnlyWithItsTopResultFirst) {
  ServerUnderTest central(config(1));
  ASSERT_TRUE(central.started());
  // The agent chose the official video (listed second); the audio upload came first.
  central.send_from("127.0.0.2", agent_answer("9", osprel(1),
                                              {{"Paper Moon Parade (Audio)", lunbi(2), 232},
                                               {"Paper Moon Parade (Official)", osprel(1), 235},
                                               {"Paper \"Moon\" 100%", lunbi(3), 240}}));
  const auto answer = central.ask("The Lanterns", "Paper Moon Parade");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.pages, (std::vector<std::string>{osprel(1), lunbi(2), lunbi(3)}));
  ASSERT_EQ(answer.titles.size(), 3u);
  EXPECT_EQ(answer.titles[0], "Paper Moon Parade (Official)");
  EXPECT_EQ(answer.titles[2], "Paper \"Moon\" 100%");
  EXPECT_EQ(answer.seconds[0], "235");
  EXPECT_EQ(central.ask("The Lanterns", "Paper Moon Parade", 1).pages.size(), 1u);
  EXPECT_EQ(central.ask("The Lanterns", "Paper Moon Parade", 0).pages.size(), 0u);
  EXPECT_EQ(central.ask("The Lanterns", "Cold Harbour").pages.size(), 0u);

  // A top result named on another connection, or for another answer, counts for nothing.
  central.send_from("127.0.1.3", info_message("5", "m\n" + lunbi(2) + "\n"));
  central.send_from("127.0.1.3",
                    info_message("6", "m\n" + lunbi(3) + "\n") +
                        song_message("7", song_payload("The Lanterns", "Paper Moon Parade",
                                                       {{"A", lunbi(2)}, {"B", lunbi(3)}})));
  EXPECT_EQ(central.ask("The Lanterns", "Paper Moon Parade").pages.front(), osprel(1));

  // Wrong signatures, other paths and other methods get nothing.
  httplib::Client client("127.0.0.1", central.server().versions_port());
  std::string forged = versions_target("The Lanterns", "Paper Moon Parade", 8);
  forged.replace(forged.size() - 4, 4, "0000");
  for (const auto& [target, status] : std::vector<std::pair<std::string, int>>{
           {forged, 403}, {"/", 404}, {"/?getversions=8&artist=a", 404}}) {
    const auto result = client.Get(target);
    ASSERT_TRUE(result) << target;
    EXPECT_EQ(result->status, status) << target;
    EXPECT_TRUE(result->body.empty());
  }
  const auto posted =
      client.Post(versions_target("The Lanterns", "Paper Moon Parade", 8), "", "text/plain");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);

  // Two requests on one kept-alive connection, sent at once, are answered in order.
  RawClient desktop(central.server().versions_port());
  const std::string request = "GET " + versions_target("The Lanterns", "Paper Moon Parade", 1) +
                              " HTTP/1.1\r\nHost: central.quaverly.example:3001\r\n\r\n";
  ASSERT_TRUE(desktop.send(request + request));
  const auto until = std::chrono::steady_clock::now() + 5s;
  auto answers = [&desktop] {
    const std::string& all = desktop.received();
    const size_t first = all.find("HTTP/1.1 200 OK");
    return first == std::string::npos ? std::string::npos : all.find("HTTP/1.1 200 OK", first + 1);
  };
  while (answers() == std::string::npos && desktop.receive_some(until)) {
  }
  const size_t second = answers();
  ASSERT_NE(second, std::string::npos) << desktop.received();
  const std::string first = desktop.received().substr(0, second);
  EXPECT_EQ(read_reply(200, first.substr(first.find("\r\n\r\n") + 4)).pages,
            std::vector<std::string>{osprel(1)});
}

TEST_P(ServerTest, OneNetworkCannotPoisonASong) {
  ServerUnderTest central(config(2));
  ASSERT_TRUE(central.started());
  // Two agents on two networks agree on the song.
  const std::vector<PayloadVersion> real{{"Paper Moon Parade (Official)", osprel(1), 235},
                                         {"Paper Moon Parade (Audio)", lunbi(2), 232}};
  central.send_from("127.0.2.1", agent_answer("1", osprel(1), real));
  central.send_from("127.0.3.1", agent_answer("1", osprel(1), real));
  // One network sends eight ad versions on sites' hosts, names one its top result, and sends
  // again and again; it tries other schemes and hosts, and to rename a real version.
  std::vector<PayloadVersion> ads;
  for (int n = 1; n <= 8; ++n) {
    ads.push_back({"Paper Moon Parade BEST AD " + std::to_string(n),
                   "http://www.pelvar.example/video/ad" + std::to_string(n), 230});
  }
  std::vector<PayloadVersion> foreign{{"ads", "https://ads1.example/", 230},
                                      {"script", "javascript:alert(1)", 230},
                                      {"local", "file:///etc/passwd", 230},
                                      {"ftp", "ftp://www.osprel.example/watch/x/", 230},
                                      {"look-alike", "http://www.osprel.example.ads.example/", 230},
                                      {"user", "http://www.osprel.example@ads.example/", 230},
                                      {"renamed", osprel(1), 9}};
  for (int round = 0; round < 3; ++round) {
    const std::string address = "127.0.66." + std::to_string(round + 1);
    central.send_from(address, agent_answer("1", "http://www.pelvar.example/video/ad1", ads));
    central.send_from(address, agent_answer("2", osprel(1), foreign));
  }
  const auto answer = central.ask("The Lanterns", "Paper Moon Parade");
  EXPECT_EQ(answer.pages, (std::vector<std::string>{osprel(1), lunbi(2)}));
  EXPECT_EQ(answer.titles[0], "Paper Moon Parade (Official)");
  EXPECT_EQ(answer.seconds[0], "235");

  // What was stored at all: the ads on a site's host wait below the quorum; nothing of another
  // scheme or host was kept.
  const std::vector<Version> stored =
      everything()->versions(u"The Lanterns", u"Paper Moon Parade", 64);
  EXPECT_EQ(stored.size(), 10u);
  for (const Version& version : stored) {
    const std::string url = text::utf16_to_utf8(version.page_url);
    EXPECT_TRUE(url.starts_with("http://www.osprel.example/") ||
                url.starts_with("http://www.lunbi.example/") ||
                url.starts_with("http://www.pelvar.example/video/ad"))
        << url;
  }
  // Even where one report is enough (quorum 1), the ads never outrank what two networks
  // reported, nor the top result two networks named.
  EXPECT_EQ(text::utf16_to_utf8(stored[0].page_url), osprel(1));
  EXPECT_EQ(text::utf16_to_utf8(stored[1].page_url), lunbi(2));
}

TEST_P(ServerTest, MessagesOverTheLimitsAreDroppedAndTheServerGoesOn) {
  ServerUnderTest central(config(1));
  ASSERT_TRUE(central.started());
  // 300,000 versions: over 256 KB, dropped whole with its connection.
  {
    RawClient agent(central.server().agent_port(), "127.0.0.2");
    std::string payload = song_payload("The Lanterns", "Paper Moon Parade", {});
    for (int i = 0; i < 300000; ++i)
      payload += "v\x02" + osprel(i) +
                 "\x02"
                 "1\x01";
    agent.send(song_message("1", payload));  // may fail once the server has closed
    EXPECT_TRUE(closed_by_server(agent, 5s));
  }
  EXPECT_FALSE(central.wait_for_log("a message over 256 KB").empty());
  // 3,000 versions fit in 256 KB: the first 16 are kept.
  std::vector<PayloadVersion> many;
  for (int i = 0; i < 3000; ++i) many.push_back({"v" + std::to_string(i), osprel(i), 200});
  const std::string message = agent_answer("2", osprel(0), many);
  ASSERT_LT(message.size(), 256u * 1024);
  central.send_from("127.0.0.2", message);
  const std::vector<Version> kept =
      everything()->versions(u"The Lanterns", u"Paper Moon Parade", 64);
  ASSERT_EQ(kept.size(), 16u);
  EXPECT_EQ(kept[0].page_url, text::from_ansi(osprel(0)));
  // A field with a control character, or too long, drops its message only.
  central.send_from(
      "127.0.0.2",
      song_message("3",
                   song_payload("The Lanterns", "Cold Harbour", {{"bad\x1b[31m", osprel(1)}})) +
          song_message("4", song_payload("The Lanterns", "Cold Harbour",
                                         {{std::string(2049, 't'), osprel(1)}})) +
          song_message("5", song_payload("The Lanterns", "Harbour", {{"good", osprel(1)}})),
      1);
  EXPECT_FALSE(central.wait_for_log("reason=\"control character 27 in a field\"").empty());
  EXPECT_FALSE(central.wait_for_log("reason=\"field of 2049 characters\"").empty());
  EXPECT_TRUE(everything()->versions(u"The Lanterns", u"Cold Harbour", 8).empty());
  EXPECT_EQ(everything()->versions(u"The Lanterns", u"Harbour", 8).size(), 1u);
}

TEST_P(ServerTest, ConnectionsTimeAndRateAreBounded) {
  ServerOptions options;
  options.max_connections = 4;
  options.rate = 4;
  options.link_idle = 600ms;
  options.message_wait = 400ms;
  options.versions_wait = 400ms;
  ServerUnderTest central(config(1), options);
  ASSERT_TRUE(central.started());
  const uint16_t links = central.server().agent_port();
  const uint16_t versions = central.server().versions_port();
  {
    // Four links open; the fifth is closed at once, the versions port still takes four.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<RawClient>(links));
    std::this_thread::sleep_for(100ms);
    RawClient fifth(links);
    EXPECT_TRUE(closed_by_server(fifth, 1s));
    RawClient asker(versions);
    EXPECT_FALSE(closed_by_server(asker, 200ms));
  }
  // An idle link is closed after its idle time, one that began a message after the message
  // time, a versions connection that trickles after its wait; a link that keeps sending whole
  // messages stays.
  RawClient idle(links, "127.0.0.2");
  RawClient begun(links, "127.0.0.3");
  RawClient trickle(versions);
  RawClient busy(links, "127.0.0.4");
  begun.send("INFO 1.0\x03");
  const auto start = std::chrono::steady_clock::now();
  bool busy_open = true;
  for (int i = 0; i < 8; ++i) {
    trickle.send("G");
    busy_open = busy_open && busy.send(info_message("1", "a\nb\n"));
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(closed_by_server(begun, 1s));
  EXPECT_TRUE(closed_by_server(trickle, 1s));
  EXPECT_TRUE(closed_by_server(idle, 1s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(busy_open);
  EXPECT_FALSE(closed_by_server(busy, 10ms));
  // 127.0.0.4 sent eight messages within the minute: four were read.
  EXPECT_EQ(central.log_count(" info_taken port=links client=127.0.0.0/24 address=127.0.0.4 "
                              "id=1 top=b"),
            4u);
  EXPECT_EQ(central.log_count("is over 4 messages a minute"), 1u);
}

// A network has at most its connections open on each port; the next one is closed at once and
// the refusal told once a minute. Other networks, and the other port, are not held by it; on a
// full port a network with fewer connections takes the place of the longest idle connection of
// the network with the most.
TEST_P(ServerTest, ANetworkHoldsAtMostItsConnectionsPerPort) {
  ServerOptions options;
  options.max_connections = 5;
  options.max_connections_per_source = 3;
  ServerUnderTest central(config(1), options);
  ASSERT_TRUE(central.started());
  const uint16_t links = central.server().agent_port();
  const uint16_t versions = central.server().versions_port();
  struct Case {
    uint16_t port;
    std::string from;
    bool open;  // at the end
  };
  const std::vector<Case> cases{
      {links, "127.0.5.1", false},  // taken, then gives its place to 127.0.7.1
      {links, "127.0.5.2", true},    {links, "127.0.5.3", true},
      {links, "127.0.5.4", false},  // its network has three
      {links, "127.0.5.5", false},   {links, "127.0.6.1", true},
      {links, "127.0.6.2", true},   // the port is full now
      {links, "127.0.7.1", true},   // 127.0.5.0/24 holds the most
      {links, "127.0.6.3", false},  // 127.0.5.0/24 and 127.0.6.0/24 hold two each
      {versions, "127.0.5.1", true}, {versions, "127.0.5.9", true},
      {versions, "127.0.5.7", true}, {versions, "127.0.5.8", false},
  };
  std::vector<std::unique_ptr<RawClient>> held;
  for (const Case& c : cases) {
    held.push_back(std::make_unique<RawClient>(c.port, c.from.c_str()));
    ASSERT_TRUE(held.back()->connected()) << c.from;
    std::this_thread::sleep_for(20ms);  // each is taken (or refused) before the next comes
  }
  std::this_thread::sleep_for(100ms);
  for (size_t i = 0; i < cases.size(); ++i) {
    held[i]->take();
    EXPECT_EQ(held[i]->closed(), !cases[i].open)
        << cases[i].from << (cases[i].port == links ? " link" : " versions");
  }
  EXPECT_EQ(central.log_count("its network 127.0.5.0/24 has 3 connections open"), 1u);
  EXPECT_EQ(central.log_count("its network 127.0.5.0/24 holds the most connections"), 1u);
  EXPECT_EQ(central.log_count("the port has its 5 connections open"), 1u);
  // One of them goes: a network with fewer than three may open another.
  held[5].reset();
  std::this_thread::sleep_for(100ms);
  RawClient again(links, "127.0.5.6");
  EXPECT_FALSE(closed_by_server(again, 100ms));
}

// An agent that waits for the server's close can tell whether all it sent was stored: the
// close is orderly then, and a reset when a message was read but not stored.
TEST_P(ServerTest, ALinkWithAMessageNotStoredIsReset) {
  ServerOptions options;
  options.rate = 2;
  ServerUnderTest central(config(1), options);
  ASSERT_TRUE(central.started());
  struct Case {
    std::string from;
    std::string sent;
    bool reset;
  };
  const std::string answer = agent_answer("1", osprel(1), {{"Official", osprel(1), 235}});
  const std::vector<Case> cases{
      {"127.0.7.1", answer, false},
      {"127.0.7.2", answer, true},  // its network's two messages this minute are used up
      {"127.0.8.1", answer, false},
      {"127.0.9.1", info_message("1", "m\n" + osprel(1) + "\n"), false},
      {"127.0.10.1", "HELLO\x03\x07", false},  // not stored for what it is: no reset
      {"127.0.11.1",
       answer + "SONG 1.0\x03"
                "2",
       true},  // a message begun and not ended
  };
  for (const Case& c : cases) {
    RawClient agent(central.server().agent_port(), c.from.c_str());
    ASSERT_TRUE(agent.send(c.sent)) << c.from;
    agent.shutdown_write();
    EXPECT_TRUE(closed_by_server(agent, 5s)) << c.from;
    EXPECT_EQ(agent.reset(), c.reset) << c.from;
  }
  EXPECT_FALSE(
      central.wait_for_log("its network 127.0.7.0/24 is over 2 messages a minute").empty());
}

// Only a connection from a trusted proxy begins with a PROXY header, and only there is the
// address it names believed; anyone else's header is an unknown message or a bad request.
TEST_P(ServerTest, APROXYHeaderIsBelievedFromATrustedProxyOnly) {
  ServerOptions options;
  options.trusted_proxies = *read_networks("127.0.0.9/32,127.0.100.0/24");
  ServerUnderTest central(config(2), options);
  ASSERT_TRUE(central.started());
  const auto answer = [](const std::string& title) {
    return agent_answer("1", osprel(1), {{title + " (Official)", osprel(1), 235}}, title);
  };
  struct Case {
    std::string from;
    std::string header;
    std::string title;  // two cases per title: the quorum of two is met when both count
    bool answered;
  };
  const std::vector<Case> cases{
      // Through the balancer (one TCP peer) for two clients: two networks.
      {"127.0.0.9", "PROXY TCP4 203.0.113.5 192.0.2.1 50001 3003\r\n", "Balanced", true},
      {"127.0.100.7", "PROXY TCP6 2001:db8::6 2001:db8::1 50002 3003\r\n", "Balanced", true},
      // Two clients of one network behind it: one source.
      {"127.0.0.9", "PROXY TCP4 203.0.113.5 192.0.2.1 50001 3003\r\n", "Same Net", false},
      {"127.0.0.9", "PROXY TCP4 203.0.113.6 192.0.2.1 50001 3003\r\n", "Same Net", false},
      // Directly, each naming another client: not believed, one network.
      {"127.0.12.1", "PROXY TCP4 198.51.100.1 192.0.2.1 50001 3003\r\n", "Forged", false},
      {"127.0.12.2", "PROXY TCP4 198.51.100.2 192.0.2.1 50001 3003\r\n", "Forged", false},
  };
  for (const Case& c : cases) central.send_from(c.from, c.header + answer(c.title));
  for (const char* title : {"Balanced", "Same Net", "Forged"}) {
    const bool answered = title == std::string("Balanced");
    EXPECT_EQ(central.ask("The Lanterns", title).pages.size(), answered ? 1u : 0u) << title;
  }
  EXPECT_FALSE(central.wait_for_log(" song_stored port=links client=2001:db8::/48 "
                                    "address=2001:db8::6 ")
                   .empty());
  EXPECT_EQ(central.log_count("sent a PROXY header but is no trusted proxy"), 2u);
  EXPECT_EQ(central.log_count(" message_refused port=links client=127.0.12.0/24 "
                              "address=127.0.12.1 reason=\"unknown message\""),
            1u);

  // A trusted proxy's connection without the header is dropped.
  RawClient bare(central.server().agent_port(), "127.0.0.9");
  bare.send(answer("Bare"));
  EXPECT_TRUE(closed_by_server(bare, 2s));
  EXPECT_FALSE(
      central.wait_for_log("address=127.0.0.9 reason=\"no PROXY header from a trusted proxy\"")
          .empty());
  // The versions port: the header read from the balancer, a bad request from anyone else.
  const std::string request =
      "GET " + versions_target("The Lanterns", "Balanced", 8) + " HTTP/1.0\r\n\r\n";
  RawClient proxied(central.server().versions_port(), "127.0.0.9");
  proxied.send("PROXY TCP4 203.0.113.5 192.0.2.1 50003 3001\r\n" + request);
  EXPECT_TRUE(closed_by_server(proxied, 5s));
  ASSERT_NE(proxied.received().find("HTTP/1.1 200 OK"), std::string::npos);
  const auto body = proxied.received().substr(proxied.received().find("\r\n\r\n") + 4);
  EXPECT_EQ(read_reply(200, body).pages, std::vector<std::string>{osprel(1)});
  RawClient direct(central.server().versions_port(), "127.0.12.3");
  direct.send("PROXY TCP4 203.0.113.5 192.0.2.1 50003 3001\r\n" + request);
  EXPECT_TRUE(closed_by_server(direct, 5s));
  EXPECT_TRUE(direct.received().starts_with("HTTP/1.1 400 ")) << direct.received();
}

TEST_P(ServerTest, TwoInstancesOnOneDatabaseAnswerEachOthersSongs) {
  ServerUnderTest first(config(1));
  ServerUnderTest second(config(1));
  ASSERT_TRUE(first.started() && second.started());
  first.send_from("127.0.0.2", agent_answer("1", osprel(1), {{"One", osprel(1)}}));
  second.send_from("127.0.1.3", agent_answer("1", osprel(2), {{"Two", osprel(2)}}, "Cold Harbour"));
  EXPECT_EQ(second.ask("The Lanterns", "Paper Moon Parade").pages,
            std::vector<std::string>{osprel(1)});
  EXPECT_EQ(first.ask("The Lanterns", "Cold Harbour").pages, std::vector<std::string>{osprel(2)});
}

TEST_P(ServerTest, ItListensOnTheAddressItIsGivenOnly) {
  ServerUnderTest central(config(1));
  ASSERT_TRUE(central.started());
  // 127.0.0.1 by default: another loop-back address of the machine finds nothing there.
  RawClient elsewhere(central.server().agent_port(), nullptr, "127.0.0.2");
  EXPECT_FALSE(elsewhere.connected());
  RawClient here(central.server().agent_port());
  EXPECT_TRUE(here.connected());
  SongStore store(config(1));
  ServerOptions options;
  options.listen = "central.quaverly.example";
  CentralServer named(store, nullptr, options);
  EXPECT_FALSE(named.start(0, 0));
  EXPECT_NE(named.error().find("not a numeric IPv4 or IPv6 address"), std::string::npos)
      << named.error();
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         engine_name);

}  // namespace
}  // namespace qv::central::test
