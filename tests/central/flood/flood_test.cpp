// The real central program under a flood of hostile peers, bounded in count and time (about
// 21,000 connections, 25 s), in a network namespace of the test: more connections than it
// takes, one network's connection hog on both ports, messages that never end, 510 links that
// each send a whole large message and one byte of the next and stay, ones over the size limit,
// one byte at a time, request heads too large, a stream of unknown messages, and 16,384 IPv6
// sources of one /64, mixed with real agents' messages and real versions requests from
// networks of their own. Every real message is stored, every real request answered, and the
// program's peak resident memory (VmHWM) stays under 64 MB (checked in builds without
// sanitizers, whose shadow memory is not the program's).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "tests/central/link_bytes.h"
#include "tests/support/central_program.h"
#include "tests/support/private_network.h"
#include "tests/support/raw_client.h"

namespace qv::central::test {
namespace {

using namespace std::chrono_literals;
using qv::test::RawClient;
using Clock = std::chrono::steady_clock;

constexpr size_t kMemoryBoundKb = 64 * 1024;

// An address of a /24 of its own for each (group, n): 127.group.n.host.
std::string address(int group, int n, int host = 1) {
  return "127." + std::to_string(group) + "." + std::to_string(n) + "." + std::to_string(host);
}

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

// The versions of a real song that the server answers, asked from a network of the test's own.
size_t versions_answered(uint16_t port, int n) {
  RawClient desktop(port, address(8, 250).c_str());
  desktop.send("GET " + target("Real Song " + std::to_string(n)) + " HTTP/1.1\r\n\r\n");
  size_t used = 0;
  std::string body;
  if (desktop.next_http_answer(used, body, Clock::now() + 5s) != 200) return 0;
  return versions_in_reply(body);
}

// Runs body on each of n threads and waits for them.
template <typename Body>
void in_threads(int n, Body body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back(body, i);
  for (std::thread& thread : threads) thread.join();
}

TEST(CentralFloodTest, RealPeersAreServedThroughAFloodWithinTheMemoryBound) {
  qv::test::PrivateNetwork network;
  ASSERT_TRUE(network.ok()) << network.error();
  // The test holds a few thousand connections at once.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  const std::string database =
      ::testing::TempDir() + "/central-flood-" + std::to_string(getpid()) + ".db";
  std::atomic<int> closings{0};
  std::atomic<int> not_stored{0};
  qv::test::CentralProgram central([&](const std::string& line) {
    if (line.find(" connection_closed ") != std::string::npos) ++closings;
    if (line.find(" song_not_stored ") != std::string::npos) ++not_stored;
  });
  ASSERT_TRUE(central.start(
      {"--database", database, "--quorum", "1", "--listen", "::", "--log-level", "debug"}))
      << central.error();
  const uint16_t links = central.agent_port();
  const uint16_t versions = central.versions_port();
  {
    RawClient seed(links, address(1, 250).c_str());
    ASSERT_TRUE(seed.send(real_answer(0)));
  }

  // More connections at once than the link port takes (100 networks of ten): the rest are
  // closed at once, or take the place of one of a network that holds more.
  {
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 1000; ++i) {
      crowd.push_back(std::make_unique<RawClient>(links, address(2, i / 10, i % 10 + 1).c_str()));
    }
    std::this_thread::sleep_for(1s);
    size_t closed = 0;
    for (auto& client : crowd) {
      client->take();
      closed += client->closed();
    }
    EXPECT_GE(closed, 1000u - 512u);
    EXPECT_LE(closed, 1000u - 400u);
  }
  std::this_thread::sleep_for(300ms);

  const Clock::time_point flood_start = Clock::now();
  std::atomic<bool> flooding{true};
  std::vector<std::thread> flood;
  // One network's connection hog: 600 connections to each port, held.
  flood.emplace_back([&] {
    std::vector<std::unique_ptr<RawClient>> hog;
    for (int i = 0; i < 1200; ++i) {
      hog.push_back(std::make_unique<RawClient>(i % 2 ? links : versions,
                                                address(9, 9, i % 250 + 1).c_str()));
    }
    while (flooding) std::this_thread::sleep_for(100ms);
  });
  // 400 links that send 200 KB each and never end their message, in two waves (more than the
  // server's readers may keep all together).
  flood.emplace_back([&] {
    for (int wave = 0; wave < 2; ++wave) {
      std::vector<std::unique_ptr<RawClient>> endless;
      for (int i = 0; i < 200; ++i) {
        endless.push_back(std::make_unique<RawClient>(links, address(3, i).c_str()));
        endless.back()->send(
            "SONG 1.0\x03"
            "1\x03" +
            std::string(200 * 1024, 'x'));
      }
      std::this_thread::sleep_for(3s);
    }
  });
  // 510 links (32 networks) that each send one whole message of 250 KB and one byte of the
  // next, and stay.
  flood.emplace_back([&] {
    const std::string large = "HELLO" + std::string(250 * 1024, 'w') + "\x03\x07" + "S";
    std::vector<std::unique_ptr<RawClient>> holding;
    for (int i = 0; i < 510; ++i) {
      holding.push_back(std::make_unique<RawClient>(links, address(7, i / 16, i % 16 + 1).c_str()));
      holding.back()->send(large);
    }
    while (flooding) std::this_thread::sleep_for(100ms);
  });
  // 40 links that send a message of 300 KB.
  flood.emplace_back([&] {
    const std::string huge = song_message("1", std::string(300 * 1024, 'y'));
    for (int i = 0; i < 40; ++i) {
      RawClient client(links, address(4, i).c_str());
      client.send(huge);
    }
  });
  // 30 links and 30 versions connections that send one byte every 300 ms.
  std::vector<std::unique_ptr<RawClient>> trickles;
  for (int i = 0; i < 30; ++i) {
    trickles.push_back(std::make_unique<RawClient>(links, address(5, i).c_str()));
    trickles.push_back(std::make_unique<RawClient>(versions, address(5, i).c_str()));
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
      RawClient client(links, address(6, 1).c_str());
      client.send(chatter);
    }
  });
  // 200 versions connections with a request head over 16 KB, and 200 with garbage.
  flood.emplace_back([&] {
    for (int i = 0; i < 200 && flooding; ++i) {
      RawClient large(versions, address(10, 1).c_str());
      large.send("GET /?getversions=8 HTTP/1.1\r\nX: " + std::string(20 * 1024, 'z'));
      RawClient garbage(versions, address(10, 2).c_str());
      garbage.send(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n");
    }
  });
  // 16,384 IPv6 sources of one /64, each sending an agent's answer on a link of its own.
  std::atomic<int> v6_sources{0};
  flood.emplace_back([&] {
    in_threads(2, [&](int t) {
      const std::string answer = info_message("1", "m\nhttp://www.osprel.example/watch/f/\n");
      for (int i = t; i < 16384; i += 2) {
        char source[64];
        std::snprintf(source, sizeof source, "2001:db8:5:5::%x:%x", i / 256 + 1, i % 256 + 1);
        RawClient client(links, source);
        v6_sources += client.connected();
        client.send(answer);
      }
    });
  });

  // The real peers, in the middle of it: 100 agents from networks of their own, and 200
  // versions requests over 20 connections from networks of their own.
  std::this_thread::sleep_for(1s);
  in_threads(10, [&](int t) {
    for (int n = t * 10 + 1; n <= t * 10 + 10; ++n) {
      RawClient agent(links, address(1, n).c_str());
      EXPECT_TRUE(agent.connected());
      EXPECT_TRUE(agent.send(real_answer(n))) << n;
      // Sent whole: the agent lingers and closes; the server stores it and closes too.
      agent.shutdown_write();
      const auto until = Clock::now() + 10s;
      while (agent.receive_some(until)) {
      }
      EXPECT_TRUE(agent.closed() && !agent.reset()) << n;
    }
  });
  std::atomic<int> answered{0};
  in_threads(20, [&](int t) {
    RawClient desktop(versions, address(8, t).c_str());
    size_t used = 0;
    for (int i = 0; i < 10; ++i) {
      desktop.send("GET " + target("Real Song 0") + " HTTP/1.1\r\nHost: central\r\n\r\n");
      std::string body;
      if (desktop.next_http_answer(used, body, Clock::now() + 5s) == 200 && body.size() > 100) {
        ++answered;
      }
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
  EXPECT_EQ(v6_sources, 16384);

  // Every real song is kept with its three versions.
  for (int n = 0; n <= 100; ++n) EXPECT_EQ(versions_answered(versions, n), 3u) << n;
  EXPECT_EQ(not_stored, 0);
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
