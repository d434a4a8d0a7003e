// The real central program under a flood of hostile peers on 127.0.0.1, bounded in count and
// time (about 2,800 connections, 20 s): more connections than it takes, messages that never
// end, large ones that end and ones over the size limit, one byte at a time, request heads too
// large, a stream of unknown messages, mixed with real agents' messages and real versions
// requests. Every real message is stored, every real request answered, and the program's peak
// resident memory stays under 64 MB (checked in builds without sanitizers, whose shadow memory
// is not the program's).
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/text/encoding.h"
#include "tests/central/link_bytes.h"
#include "tests/support/central_program.h"
#include "tests/support/raw_client.h"

namespace qv::central::test {
namespace {

using namespace std::chrono_literals;
using qv::test::RawClient;
using Clock = std::chrono::steady_clock;

constexpr size_t kMemoryBoundKb = 64 * 1024;

std::string target(const std::string& title) {
  return versions_target("Flood Band", title, 8);
}

std::string real_answer(int n) {
  const std::string title = "Real Song " + std::to_string(n);
  std::vector<PayloadVersion> versions;
  for (int v = 0; v < 3; ++v) {
    versions.push_back(
        {title + " take " + std::to_string(v),
         "http://www.osprel.example/watch/r" + std::to_string(n) + "v" + std::to_string(v) + "/",
         200 + v});
  }
  return info_message(std::to_string(n), "m\n" + versions[0].page + "\n") +
         song_message(std::to_string(n), song_payload("Flood Band", title, versions));
}

// Runs body on each of n threads and waits for them.
template <typename Body>
void in_threads(int n, Body body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
  for (std::thread& thread : threads) thread.join();
}

TEST(CentralFloodTest, RealPeersAreServedThroughAFloodWithinTheMemoryBound) {
  const std::string database =
      ::testing::TempDir() + "/central-flood-" + std::to_string(getpid()) + ".db";
  std::atomic<int> closings{0};
  qv::test::CentralProgram central([&closings](const std::string& line) {
    if (line.find("_closed ") != std::string::npos) ++closings;
  });
  ASSERT_TRUE(central.start({"--database", database, "--quorum", "1", "--log-level", "debug"}))
      << central.error();
  const uint16_t links = central.agent_port();
  const uint16_t versions = central.versions_port();
  {
    RawClient seed(links, "127.0.1.250");
    ASSERT_TRUE(seed.send(real_answer(0)));
  }

  // More connections at once than the link port takes: the rest are closed at once.
  {
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 1000; ++i) {
      crowd.push_back(
          std::make_unique<RawClient>(links, ("127.0.2." + std::to_string(i % 200 + 1)).c_str()));
    }
    std::this_thread::sleep_for(1s);
    size_t refused = 0;
    for (auto& client : crowd) {
      client->take();
      refused += client->closed();
    }
    EXPECT_GE(refused, 1000u - 512u);
    EXPECT_LE(refused, 1000u - 400u);
  }
  std::this_thread::sleep_for(300ms);

  const Clock::time_point flood_start = Clock::now();
  std::atomic<bool> flooding{true};
  std::vector<std::thread> flood;
  // 400 links that send 200 KB each and never end their message, in two waves (more than the
  // server holds for all links together).
  flood.emplace_back([&] {
    for (int wave = 0; wave < 2; ++wave) {
      std::vector<std::unique_ptr<RawClient>> endless;
      for (int i = 0; i < 200; ++i) {
        endless.push_back(
            std::make_unique<RawClient>(links, ("127.0.3." + std::to_string(i + 1)).c_str()));
        endless.back()->send(
            "SONG 1.0\x03"
            "1\x03" +
            std::string(200 * 1024, 'x'));
      }
      std::this_thread::sleep_for(3s);
    }
  });
  // 200 links that send one whole message of 250 KB each and then wait.
  flood.emplace_back([&] {
    const std::string large = "HELLO" + std::string(250 * 1024, 'w') + "\x03\x07";
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (int i = 0; i < 200; ++i) {
      waiting.push_back(
          std::make_unique<RawClient>(links, ("127.0.7." + std::to_string(i + 1)).c_str()));
      waiting.back()->send(large);
    }
    while (flooding) std::this_thread::sleep_for(100ms);
  });
  // 40 links that send a message of 300 KB.
  flood.emplace_back([&] {
    const std::string huge = song_message("1", std::string(300 * 1024, 'y'));
    for (int i = 0; i < 40; ++i) {
      RawClient client(links, ("127.0.4." + std::to_string(i + 1)).c_str());
      client.send(huge);
    }
  });
  // 30 links and 30 versions connections that send one byte every 300 ms.
  std::vector<std::unique_ptr<RawClient>> trickles;
  for (int i = 0; i < 30; ++i) {
    trickles.push_back(
        std::make_unique<RawClient>(links, ("127.0.5." + std::to_string(i + 1)).c_str()));
    trickles.push_back(std::make_unique<RawClient>(versions));
  }
  flood.emplace_back([&] {
    const std::string slow =
        "INFO 1.0\x03"
        "1\x03"
        "0\x03"
        "0\x03"
        "GET /?getversions=8&artist=a";
    for (size_t at = 0; flooding && at < slow.size(); ++at) {
      for (auto& client : trickles) client->send(slow.substr(at, 1));
      std::this_thread::sleep_for(300ms);
    }
  });
  // 20 links from one address that send thousands of unknown and over-rate messages.
  flood.emplace_back([&] {
    std::string chatter;
    for (int i = 0; i < 2000; ++i)
      chatter += (i % 2 ? "HELLO\x03\x07" : info_message("1", "a\nb\n"));
    for (int i = 0; i < 20 && flooding; ++i) {
      RawClient client(links, "127.0.6.1");
      client.send(chatter);
    }
  });
  // 200 versions connections with a request head over 16 KB, and 200 with garbage.
  flood.emplace_back([&] {
    for (int i = 0; i < 200 && flooding; ++i) {
      RawClient large(versions);
      large.send("GET /?getversions=8 HTTP/1.1\r\nX: " + std::string(20 * 1024, 'z'));
      RawClient garbage(versions);
      garbage.send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n");
    }
  });

  // The real peers, in the middle of it: 100 agents from addresses of their own, and 200
  // versions requests over 20 connections.
  std::this_thread::sleep_for(1s);
  in_threads(10, [&](int t) {
    for (int n = t * 10 + 1; n <= t * 10 + 10; ++n) {
      RawClient agent(links, ("127.0.1." + std::to_string(n)).c_str());
      EXPECT_TRUE(agent.connected());
      EXPECT_TRUE(agent.send(real_answer(n))) << n;
    }
  });
  std::atomic<int> answered{0};
  in_threads(20, [&](int t) {
    httplib::Client client("127.0.0.1", versions);
    client.set_read_timeout(5, 0);
    client.set_keep_alive(t % 2 == 0);
    for (int i = 0; i < 10; ++i) {
      const auto result = client.Get(target("Real Song 0"));
      if (result && result->status == 200 && result->body.size() > 100) ++answered;
    }
  });
  EXPECT_EQ(answered, 200);

  // After 10 s the trickles are gone.
  std::this_thread::sleep_until(flood_start + 11s);
  size_t trickles_closed = 0;
  for (auto& client : trickles) {
    client->take();
    trickles_closed += client->closed();
  }
  EXPECT_EQ(trickles_closed, trickles.size());
  flooding = false;
  for (std::thread& thread : flood) thread.join();
  EXPECT_LT(Clock::now() - flood_start, 30s);

  // Every real song is kept with its three versions.
  httplib::Client client("127.0.0.1", versions);
  for (int n = 0; n <= 100; ++n) {
    const auto result = client.Get(target("Real Song " + std::to_string(n)));
    ASSERT_TRUE(result) << n;
    const std::string reply = text::utf16_to_utf8(text::from_utf16le(result->body));
    size_t found = 0;
    for (size_t at = reply.find("\"url\""); at != std::string::npos;
         at = reply.find("\"url\"", at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, 3u) << n << " " << reply;
  }
  const size_t peak = central.peak_kb();
  std::printf(
      "central's peak resident memory under the flood: %zu KB (bound %zu KB); %d "
      "connections closed by it\n",
      peak, kMemoryBoundKb, closings.load());
#ifndef QUAVERLY_SANITIZED
  EXPECT_LT(peak, kMemoryBoundKb);
#endif
  for (const char* end : {"", "-wal", "-shm"}) std::remove((database + end).c_str());
}

}  // namespace
}  // namespace qv::central::test
