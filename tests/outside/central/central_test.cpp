// The central server: reading agents' links, keeping and merging songs, and answering the
// versions request only to askers who know the salt.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

#include "outside/central/central_server.h"
#include "outside/central/versions_request.h"
#include "platform/md5/md5.h"
#include "platform/net/tcp_client.h"
#include "platform/text/encoding.h"

namespace qv::central {
namespace {

// Header, id and payload are separated by \x03, and \x03\x07 ends the message; LinkReader splits
// the stream on that ending.
std::string song_message(const std::string& id, const std::string& payload) {
  return "SONG 1.0\x03" + id + "\x03" + payload + "\x03\x07";
}
// An info message carries two "0" fields between the id and the payload.
std::string info_message(const std::string& id, const std::string& payload) {
  return "INFO 1.0\x03" + id + "\x03" "0\x03" "0\x03" + payload + "\x03\x07";
}
// Fields are separated by \x01: key, artist, title, then versions whose title, page and seconds
// are split by \x02. The second version's page is a single space, and the last version has no \x01
// after it.
const std::string kPayload =
    "the lanterns  paper moon parade\x01The Lanterns\x01Paper Moon Parade\x01"
    "Paper Moon Parade (Official)\x02http://www.osprel.example/watch/a/\x02" "235\x01"
    "Paper Moon Parade\x02 \x02" "200\x01"
    "Paper Moon Parade (Audio)\x02http://www.lunbi.example/videos/b/\x02" "232\x01"
    "Lost\x02http://www.pelvar.example/video/c\x02" "100";

TEST(LinkReaderTest, WholeMessagesComeOutWhateverThePieces) {
  const std::string stream = info_message("7", "http://m/a.mp4\nhttp://p/a\n") + song_message("7", kPayload);
  // Pieces of 1, 5 and 64 bytes and the whole stream, so message boundaries, including the
  // two-byte ending, fall inside pieces in different ways.
  for (size_t piece : {size_t{1}, size_t{5}, size_t{64}, stream.size()}) {
    LinkReader reader;
    std::vector<LinkMessage> messages;
    for (size_t at = 0; at < stream.size(); at += piece) {
      for (LinkMessage& m : reader.add(std::string_view(stream).substr(at, piece))) {
        messages.push_back(std::move(m));
      }
    }
    ASSERT_EQ(messages.size(), 2u) << piece;
    EXPECT_EQ(messages[0].kind, LinkMessage::kInfo);
    // The top page is taken from the second line of the info payload.
    EXPECT_EQ(messages[0].top_page, u"http://p/a");
    ASSERT_EQ(messages[1].kind, LinkMessage::kSong);
    ASSERT_TRUE(messages[1].song);
    const SongVersions& song = *messages[1].song;
    EXPECT_EQ(song.key, u"the lanterns  paper moon parade");
    EXPECT_EQ(song.artist, u"The Lanterns");
    // The version without a page is left out, the last one (no code 1 after it) is lost.
    ASSERT_EQ(song.versions.size(), 2u);
    EXPECT_EQ(song.versions[1].page_url, u"http://www.lunbi.example/videos/b/");
    EXPECT_EQ(song.versions[1].seconds, 232);
  }
}

TEST(LinkReaderTest, OddMessagesHarmNothing) {
  LinkReader reader;
  // A song with only a key gives no song, an empty info gives an empty top page, and an unknown
  // header or a bare ending gives kOther.
  std::vector<LinkMessage> m = reader.add(song_message("1", "only a key\x01") +
                                          info_message("2", "") + "HELLO\x03\x07" + "\x03\x07");
  ASSERT_EQ(m.size(), 4u);
  EXPECT_FALSE(m[0].song);
  EXPECT_EQ(m[1].kind, LinkMessage::kInfo);
  EXPECT_EQ(m[1].top_page, u"");
  EXPECT_EQ(m[2].kind, LinkMessage::kOther);
  EXPECT_EQ(m[3].kind, LinkMessage::kOther);
  // A message that never ends is dropped once it outgrows the limit.
  EXPECT_TRUE(reader.add(std::string(LinkReader::kLargestMessage + 1, 'x')).empty());
  EXPECT_EQ(reader.add(info_message("3", "a\nb\n")).size(), 1u);
}

TEST(SongStoreTest, MergesVersionsOfOneSongByPage) {
  SongStore store;
  ASSERT_TRUE(store.ok());
  SongVersions first{u"the lanterns  paper moon parade", u"The Lanterns", u"Paper Moon Parade",
                     {{u"A", u"http://p/1", 200}, {u"B", u"http://p/2", 210}}};
  SongVersions second{u"The Lanterns  Paper Moon Parade", u"The Lanterns", u"Paper Moon Parade",
                      {{u"B again", u"http://p/2", 211}, {u"C", u"http://p/3", 220}}};
  ASSERT_TRUE(store.add(first));
  ASSERT_TRUE(store.add(second));
  EXPECT_EQ(store.song_count(), 1);
  // The lookup matches artist and title regardless of case; the last argument caps the count, so 2
  // gives two versions.
  const std::vector<Version> all = store.versions(u"THE LANTERNS", u"paper moon parade", 8);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].title, u"B again");
  EXPECT_EQ(all[1].seconds, 211);
  EXPECT_EQ(store.versions(u"The Lanterns", u"Paper Moon Parade", 2).size(), 2u);
  EXPECT_TRUE(store.versions(u"The Lanterns", u"Cold Harbour", 8).empty());
}

TEST(SongStoreTest, NamesBeyondTheCodePageAreFoundByTheirQuestionMarks) {
  SongStore store;
  ASSERT_TRUE(store.add({u"\u0434\u0435\u0442\u0438  \u0441\u043e\u043d", u"\u0414\u0435\u0442\u0438",
                         u"\u0421\u043e\u043d", {{u"x", u"http://p/1", 200}}}));
  // Names are found by question marks, one per character that the code page cannot hold.
  EXPECT_EQ(store.versions(u"????", u"???", 8).size(), 1u);
}

TEST(SongStoreTest, KeepsSongsInItsFile) {
  const std::string path = ::testing::TempDir() + "/central-store.db";
  std::remove(path.c_str());
  {
    SongStore store(path);
    ASSERT_TRUE(store.add({u"a  b", u"A", u"B", {{u"x", u"http://p/1", 200}}}));
  }
  SongStore again(path);
  // "a" and "b" find the song stored with artist "A", title "B" and key "a  b".
  EXPECT_EQ(again.versions(u"a", u"b", 8).size(), 1u);
  std::remove(path.c_str());
}

// MD5 hex digest of the Latin-1 artist and title followed by the fixed suffix.
std::string signature(const std::string& latin1) {
  return md5::hex_digest(latin1 + "vuzazado.tz");
}

TEST(VersionsRequestTest, ReadsTheFieldsByTheirKeysFromBothEnds) {
  // The artist holds "&" and "=", so fields must be found by their keys and not by splitting on
  // "&". The Latin-1 \xE9 arrives as %E9 and is read back as é.
  const std::string key = signature("AC&DC=1+1Caf\xE9 Song");
  const auto request =
      read_versions_request("/?getversions=8&artist=AC&DC=1+1&title=Caf%E9%20Song&key=" + key);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->limit, 8u);
  EXPECT_EQ(request->artist, u"AC&DC=1+1");
  EXPECT_EQ(request->title, u"Caf\u00e9 Song");
  EXPECT_TRUE(signature_matches(*request));
  VersionsRequest forged = *request;
  forged.title = u"Other";
  // Changing only the title breaks the match, so the signature covers the title.
  EXPECT_FALSE(signature_matches(forged));
  // No query, a non-numeric limit, a missing artist, a missing title, and no getversions key are
  // all refused.
  for (const char* bad : {"/", "/?getversions=x&artist=a&title=b&key=c", "/?getversions=8&title=b&key=c",
                          "/?getversions=8&artist=a&key=c", "/?other=1"}) {
    EXPECT_FALSE(read_versions_request(bad)) << bad;
  }
}

TEST(VersionsRequestTest, TheReplyEscapesWhatWouldEndAValue) {
  // In the title, space, quote, percent and plus become %20, %22, %25 and %2B while é and U+4E2D
  // stay; the url is left unescaped.
  EXPECT_EQ(versions_reply({{u"Say \"Hi\" 100% + \u00e9\u4e2d", u"http://p/a?b=1&c", 240}}),
            u"{\"versions\":[{\"title\":\"Say%20%22Hi%22%20100%25%20%2B%20\u00e9\u4e2d\","
            u"\"url\":\"http://p/a?b=1&c\",\"duration\":\"240\"}]}");
  EXPECT_EQ(versions_reply({}), u"{\"versions\":[]}");
  // UTF-16LE: 'A' is 41 00, and U+4E2D is 2D 4E.
  EXPECT_EQ(text::to_utf16le(u"A\u4e2d"), std::string("A\0\x2d\x4e", 4));
}

class CentralServerTest : public ::testing::Test {
 protected:
  // The tests then use the ports the server reports through agent_port and versions_port.
  void SetUp() override { ASSERT_TRUE(server_.start(0, 0)); }
  void TearDown() override { server_.stop(); }

  // The 2 ms pauses space the pieces out in time, and close ends the link.
  void send_agent_answer(const std::string& bytes, size_t piece) {
    net::TcpClient agent;
    ASSERT_TRUE(agent.connect("127.0.0.1", server_.agent_port()));
    for (size_t at = 0; at < bytes.size(); at += piece) {
      ASSERT_TRUE(agent.send(std::string_view(bytes).substr(at, piece)));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    agent.close();
  }

  // Artist and title must already be percent-encoded; the key is the hex signature.
  httplib::Result ask(const std::string& artist, const std::string& title, const std::string& key,
                      int limit = 8) {
    httplib::Client client("127.0.0.1", server_.versions_port());
    return client.Get("/?getversions=" + std::to_string(limit) + "&artist=" + artist + "&title=" +
                      title + "&key=" + key);
  }

  // Waits until the store holds n songs.
  bool songs_kept(int64_t n) {
    // Polls up to 300 times at 10 ms, about 3 s, because the server stores songs on its own
    // threads; true only at exactly n.
    for (int i = 0; i < 300 && store_.song_count() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return store_.song_count() == n;
  }

  SongStore store_;
  // store_ is declared first, so it is built before server_ and destroyed after it.
  CentralServer server_{store_, nullptr};
};

TEST_F(CentralServerTest, AnAgentsAnswerIsAskedForBySignedRequests) {
  send_agent_answer(info_message("9", "m\nhttp://www.osprel.example/watch/a/\n") +
                        song_message("9", kPayload),
                    7);
  ASSERT_TRUE(songs_kept(1));
  // The signature covers artist and title joined with nothing between them.
  const std::string key = signature("The LanternsPaper Moon Parade");
  // A limit of 1 returns only the first version.
  const auto answer = ask("The%20Lanterns", "Paper%20Moon%20Parade", key, 1);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // The versions body is UTF-16LE, so it is decoded before comparing.
  EXPECT_EQ(text::from_utf16le(answer->body), u"{\"versions\":[{\"title\":\"Paper%20Moon%20Parade%20(Official)\","
                  u"\"url\":\"http://www.osprel.example/watch/a/\",\"duration\":\"235\"}]}");

  const auto refused = ask("The%20Lanterns", "Paper%20Moon%20Parade", signature("wrong"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  EXPECT_TRUE(refused->body.empty());
}

TEST_F(CentralServerTest, RunsOfTheSameSongMergeWithoutDuplicates) {
  // The same song sent twice merges by page into 2 versions, not 4. The sleep lets the second link
  // finish, since the count is already 1 after the first.
  send_agent_answer(song_message("1", kPayload), 1000);
  send_agent_answer(song_message("2", kPayload), 3);
  ASSERT_TRUE(songs_kept(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(store_.versions(u"The Lanterns", u"Paper Moon Parade", 8).size(), 2u);
}

TEST_F(CentralServerTest, AgentsSendingAtOnceLoseNothing) {
  // Eight agents, each with a song of its own, sending in small pieces at the same time.
  std::vector<std::thread> agents;
  for (int n = 0; n < 8; ++n) {
    agents.emplace_back([this, n] {
      const std::string title = "Song " + std::to_string(n);
      // Each agent's song has five versions on pages of its own.
      std::string payload = "the lanterns  song " + std::to_string(n) + "\x01The Lanterns\x01" +
                            title + "\x01";
      for (int v = 0; v < 5; ++v) {
        payload += title + " take " + std::to_string(v) + "\x02http://p.example/" +
                   std::to_string(n) + "/" + std::to_string(v) + "\x02" "200\x01";
      }
      send_agent_answer(info_message(std::to_string(n), "m\nhttp://p.example/top\n") +
                            song_message(std::to_string(n), payload),
                        5);
    });
  }
  for (std::thread& agent : agents) agent.join();
  ASSERT_TRUE(songs_kept(8));
  for (int n = 0; n < 8; ++n) {
    const std::vector<Version> versions =
        store_.versions(u"The Lanterns", text::from_ansi("Song " + std::to_string(n)), 8);
    ASSERT_EQ(versions.size(), 5u) << n;
    EXPECT_EQ(versions[4].page_url, text::from_ansi("http://p.example/" + std::to_string(n) + "/4"));
  }
}

TEST(CentralDatabaseTest, ASongSentBeforeARestartIsAnsweredAfterIt) {
  const std::string path = ::testing::TempDir() + "/central-restart.db";
  std::remove(path.c_str());
  // The same value as signature("The LanternsPaper Moon Parade").
  const std::string key = md5::hex_digest("The LanternsPaper Moon Paradevuzazado.tz");
  const std::string target =
      "/?getversions=8&artist=The%20Lanterns&title=Paper%20Moon%20Parade&key=" + key;
  {
    SongStore store(path);
    CentralServer server(store, nullptr);
    ASSERT_TRUE(server.start(0, 0));
    net::TcpClient agent;
    ASSERT_TRUE(agent.connect("127.0.0.1", server.agent_port()));
    ASSERT_TRUE(agent.send(song_message("1", kPayload)));
    agent.close();
    // Waits for the server's thread to store the song.
    for (int i = 0; i < 300 && store.song_count() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(store.song_count(), 1);
    // The server is stopped and the store closed at the end of the scope, before the file is
    // reopened.
    server.stop();
  }
  SongStore store(path);
  CentralServer server(store, nullptr);
  ASSERT_TRUE(server.start(0, 0));
  httplib::Client client("127.0.0.1", server.versions_port());
  const auto answer = client.Get(target);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  // The body is UTF-16LE, so "Paper" appears with a zero byte after each letter.
  EXPECT_NE(answer->body.find(std::string("P\0a\0p\0e\0r\0", 10)), std::string::npos);
  EXPECT_EQ(store.versions(u"The Lanterns", u"Paper Moon Parade", 8).size(), 2u);
  server.stop();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qv::central
