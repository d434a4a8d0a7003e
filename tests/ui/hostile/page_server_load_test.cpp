// The page server under a flood on 127.0.0.1: thousands of connections, most of them hostile
// (binary garbage, messages and requests that never end, oversized ones, peers that send a few
// bytes and then hold their connection, peers that hang up mid-message), among them an agent's
// "SONG 1.0" message for every song entry, each cut into pieces, and page requests. The peers
// keep within the server's bound of connections at once (only the user's own processes reach
// it at all; a stranger's are closed as they come): each waits for the server to close what it
// has done with before it starts the next. The server keeps serving: every page request gets
// its whole reply, every entry's message arrives exactly once with all its versions, and nothing
// the hostile peers sent reaches an entry. Both with the loop turned as fast as the test can and
// at the program's own pace of one cycle every 20 ms, where the server has its share of each
// cycle.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/encoding.h"
#include "tests/support/raw_client.h"
#include "ui/core/songs/agent_messages.h"
#include "ui/core/songs/page_server.h"

namespace qv::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qv::test::RawClient;

constexpr int kEntries = 300;           // song entries, one agent message each
constexpr int kVersionsPerEntry = 5;
constexpr int kPageRequests = 300;
constexpr int kHostilePerKind = 500;    // connections of each hostile kind
constexpr int kClientThreads = 6;
constexpr size_t kHeldAtMost = 36;      // hostile connections held open at once, all threads
constexpr auto kBound = 90s;            // for the whole flood, sanitizers included

std::string song_message(int entry) {
  std::string payload = "song " + std::to_string(entry) + "\x01" "Artist\x01" "Title\x01";
  for (int v = 0; v < kVersionsPerEntry; ++v) {
    payload += "Version " + std::to_string(v) + " &amp; more\x02http://www.corvan.example/watch?v=e" +
               std::to_string(entry) + "v" + std::to_string(v) + "\x02" + std::to_string(200 + v) +
               "\x01";
  }
  return "SONG 1.0\x03" + std::to_string(entry) + "\x03" + payload + "\x03\x07";
}

std::string page_for(const std::string& request) {
  return "<html><body>page for " + request.substr(0, request.find('\r')) + "</body></html>";
}

std::string reply_of(const std::string& page) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
}

// What one connection does.
enum class Kind {
  song,            // an entry's message in pieces, then the connection closes
  page,            // a page request; its reply must come whole
  garbage,         // binary bytes, then close
  endless_message, // a message start that never ends, held open
  endless_request, // request header lines without the empty line, held open
  oversized,       // more than the largest request without an end
  hang_up,         // the first half of an entry's message for an entry that does not exist
  trickle,         // a few bytes of a message, held open
};

struct Job {
  Kind kind;
  int number;
};

// How the test turns the server's loop.
enum class Loop {
  flat_out,    // one event per turn, as fast as it can
  real_cycle,  // the ready events for the cycle's share, every 20 ms
};

class PageServerLoadTest : public ::testing::TestWithParam<Loop> {
 protected:
  void SetUp() override {
    // Room for the flood's sockets on both ends.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
      files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
      setrlimit(RLIMIT_NOFILE, &files);
    }
    getrlimit(RLIMIT_NOFILE, &files);
    // Both ends of every held connection are in this process; the rest is left for the others.
    const size_t room = files.rlim_cur > 1000 ? (files.rlim_cur - 500) / 2 : 250;
    held_per_thread = std::min(kHeldAtMost, room) / kClientThreads;
    ASSERT_TRUE(server.listen(0));
    server.set_message_handler([this](std::u16string_view text) {
      const std::optional<AgentMessage> message = read_agent_message(text);
      if (!message || message->kind != AgentMessageKind::song) return;
      const auto versions = song_versions(message->payload);
      std::lock_guard lock(mutex);
      ++messages[message->entry_id];
      if (versions) version_counts[message->entry_id] = static_cast<int>(versions->size());
    });
    server.set_request_handler([](std::u16string_view text) -> std::optional<std::string> {
      const std::string request = text::utf16_to_utf8(text);
      if (!request.starts_with("GET /?topresult=")) return std::nullopt;
      return reply_of(page_for(request));
    });
  }

  // Says it has done and waits for the server to close the connection (its end of it is gone
  // then too).
  static void wait_for_close(RawClient& client) {
    client.shutdown_write();
    client.receive_until(1, Clock::now() + 20s);
  }

  // One client thread's share of the jobs.
  void run_jobs(const std::vector<Job>& jobs, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<RawClient>> held;
    const auto hold = [&](std::unique_ptr<RawClient> client) {
      held.push_back(std::move(client));
      if (held.size() > held_per_thread) held.erase(held.begin());
    };
    for (const Job& job : jobs) {
      auto client = std::make_unique<RawClient>(server.port());
      if (!client->connected()) {
        ++failed_connects;
        continue;
      }
      switch (job.kind) {
        case Kind::song: {
          const std::string message = song_message(job.number);
          // As a writer that is busy elsewhere sends: pieces, some a few milliseconds apart.
          for (size_t at = 0; at < message.size();) {
            const size_t piece = 1 + random() % 40;
            client->send(std::string_view(message).substr(at, piece));
            at += piece;
            if (random() % 8 == 0) std::this_thread::sleep_for(1ms * (random() % 20));
          }
          // The message is whole once the server has it; wait for its close or a while.
          client->shutdown_write();
          client->receive_until(1, Clock::now() + 20s);
          break;
        }
        case Kind::page: {
          const std::string request =
              "GET /?topresult=" + std::to_string(job.number) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
          const std::string expected = reply_of(page_for(request));
          client->send(request);
          client->receive_until(expected.size(), Clock::now() + 60s);
          if (client->received() == expected) ++pages_served;
          break;
        }
        case Kind::garbage: {
          std::string bytes(1 + random() % 20000, '\0');
          for (char& c : bytes) c = static_cast<char>(random());
          client->send(bytes);
          wait_for_close(*client);
          break;
        }
        case Kind::endless_message:
          client->send("SONG 1.0\x03" + std::to_string(job.number % kEntries + 1) +
                       "\x03never ends\x01" + std::string(3000, 'x'));
          hold(std::move(client));
          break;
        case Kind::endless_request:
          client->send("GET /?topresult=1 HTTP/1.1\r\n" + std::string(4000, 'h') + "\r\n");
          hold(std::move(client));
          break;
        case Kind::oversized: {
          if (job.number % 50 == 0) {  // a few only: each is a megabyte
            client->send("INFO 1.0\x03" "1\x03" + std::string(PageServer::kLargestRequest + 1, 'i'));
          } else {
            client->send(std::string(20000, 'G'));
          }
          wait_for_close(*client);
          break;
        }
        case Kind::hang_up: {
          const std::string message = song_message(kEntries + 1 + job.number);
          client->send(std::string_view(message).substr(0, message.size() / 2));
          wait_for_close(*client);
          break;
        }
        case Kind::trickle:
          client->send("SON");
          hold(std::move(client));
          break;
      }
    }
    // What is still held never ends: the server drops each after its time.
    const Clock::time_point until = Clock::now() + PageServer::kRequestTime + 20s;
    for (const std::unique_ptr<RawClient>& client : held) {
      client->receive_until(1, until);
      if (client->received().empty() && Clock::now() < until) ++dropped_by_server;
    }
    held_at_end += static_cast<int>(held.size());
  }

  PageServer server;
  std::mutex mutex;
  std::map<int, int> messages;        // entry -> messages that arrived
  std::map<int, int> version_counts;  // entry -> versions in its message
  std::atomic<int> pages_served{0};
  std::atomic<int> failed_connects{0};
  std::atomic<int> held_at_end{0};
  std::atomic<int> dropped_by_server{0};
  size_t held_per_thread = 0;
};

TEST_P(PageServerLoadTest, AFloodOfHostilePeersLosesNoEntryAndEveryPageIsServed) {
  std::vector<Job> jobs;
  for (int e = 1; e <= kEntries; ++e) jobs.push_back({Kind::song, e});
  for (int p = 1; p <= kPageRequests; ++p) jobs.push_back({Kind::page, p});
  for (Kind kind : {Kind::garbage, Kind::endless_message, Kind::endless_request, Kind::oversized,
                    Kind::hang_up, Kind::trickle}) {
    for (int n = 0; n < kHostilePerKind; ++n) jobs.push_back({kind, n});
  }
  std::shuffle(jobs.begin(), jobs.end(), std::mt19937(12));
  std::vector<std::vector<Job>> shares(kClientThreads);
  for (size_t i = 0; i < jobs.size(); ++i) shares[i % kClientThreads].push_back(jobs[i]);

  const Clock::time_point start = Clock::now();
  std::atomic<int> clients_left{kClientThreads};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClientThreads; ++t) {
    clients.emplace_back([&, t] {
      run_jobs(shares[static_cast<size_t>(t)], 100 + static_cast<unsigned>(t));
      --clients_left;
    });
  }
  size_t cycles = 0;
  Clock::duration longest_turn{};
  while ((clients_left > 0 || server.client_count() > 0) && Clock::now() - start < kBound) {
    const Clock::time_point turn = Clock::now();
    if (GetParam() == Loop::flat_out) {
      server.serve_one();
    } else {
      server.serve_ready();
    }
    longest_turn = std::max(longest_turn, Clock::now() - turn);
    if (GetParam() == Loop::real_cycle) std::this_thread::sleep_until(turn + 20ms);
    ++cycles;
  }
  for (std::thread& client : clients) client.join();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf("[ measured ] %zu connections in %.1f s, %zu cycles (longest %.1f ms), %d held to "
              "the end\n",
              jobs.size(), took.count() / 1000.0, cycles,
              std::chrono::duration<double, std::milli>(longest_turn).count(), held_at_end.load());

  EXPECT_LT(took, kBound);
  EXPECT_EQ(failed_connects, 0);
  EXPECT_EQ(pages_served, kPageRequests);
  EXPECT_GT(held_at_end, 0);
  EXPECT_EQ(dropped_by_server, held_at_end);
  std::lock_guard lock(mutex);
  for (int e = 1; e <= kEntries; ++e) {
    EXPECT_EQ(messages[e], 1) << "entry " << e;
    EXPECT_EQ(version_counts[e], kVersionsPerEntry) << "entry " << e;
  }
  // Nothing else reached an entry: the cut messages named entries past the last one, and the
  // endless ones never ended.
  for (const auto& [entry, count] : messages) {
    EXPECT_TRUE(entry >= 1 && entry <= kEntries) << "entry " << entry << " got " << count;
  }
  // Everyone has gone: the server holds nothing.
  EXPECT_EQ(server.client_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Loops, PageServerLoadTest,
                         ::testing::Values(Loop::flat_out, Loop::real_cycle),
                         [](const ::testing::TestParamInfo<Loop>& info) {
                           return info.param == Loop::flat_out ? "FlatOut" : "TwentyMsCycle";
                         });

}  // namespace
}  // namespace qv::ui
