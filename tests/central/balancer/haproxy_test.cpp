// Two central instances behind Debian's haproxy, as the README's "Running it for many users"
// sets it up: TCP mode on both ports, the PROXY header to the instances, health checks on
// /readyz. The client's own address reaches the instances; an instance that is stopped (SIGTERM,
// draining a second) is taken out within its check interval, and no request fails meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/process/process.h"
#include "tests/central/link_bytes.h"
#include "tests/support/central_program.h"
#include "tests/support/program_run.h"
#include "tests/support/raw_client.h"

namespace qv::central::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kCheckInterval = 300ms;

using qv::test::free_port;

// An instance with the lines it logged.
struct Instance {
  std::mutex mutex;
  std::vector<std::string> lines;
  qv::test::CentralProgram program{[this](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  }};
  size_t count(const std::string& text) {
    std::lock_guard lock(mutex);
    size_t n = 0;
    for (const std::string& line : lines) n += line.find(text) != std::string::npos;
    return n;
  }
};

// haproxy in the foreground with a configuration in a folder of its own; its runtime API on a
// socket there tells each server's state.
class Haproxy {
 public:
  ~Haproxy() {
    program_.terminate();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  bool start(const std::string& config_body) {
    char name[] = "/tmp/central-haproxy-XXXXXX";
    folder_ = mkdtemp(name);
    const std::string config = folder_ + "/haproxy.cfg";
    std::ofstream(config) << "global\n  stats socket " << socket() << " mode 600 level admin\n"
                          << config_body;
    if (!program_.start("/usr/sbin/haproxy", {"-f", config, "-db"}, {},
                        {.merge_stderr = true, .own_group = true})) {
      return false;
    }
    const auto until = Clock::now() + 10s;
    while (Clock::now() < until) {
      if (!ask("show info\n").empty()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // A backend's server state as "show stat" gives it ("UP", "DOWN", ...).
  std::string state(const std::string& backend, const std::string& server) {
    const std::string stat = ask("show stat\n");
    const std::string start = backend + "," + server + ",";
    const size_t at = stat.find("\n" + start);
    if (at == std::string::npos) return "";
    // The 18th field is the status.
    size_t field = at + 1;
    for (int i = 0; i < 17 && field != std::string::npos; ++i) field = stat.find(',', field) + 1;
    return stat.substr(field, stat.find(',', field) - field);
  }

 private:
  std::string socket() const { return folder_ + "/admin.sock"; }

  std::string ask(const std::string& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket().c_str());
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, command.data(), command.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(command.size())) {
      char buffer[8192];
      for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<size_t>(n));
      }
    }
    ::close(fd);
    return answer;
  }

  std::string folder_;
  process::PipedProcess program_;
};

// One versions request on a connection of its own, as the desktop program makes it: the
// status, 0 when no whole answer came.
int ask_once(uint16_t port, const std::string& target) {
  qv::test::RawClient client(port, "127.0.9.5");
  if (!client.connected() ||
      !client.send("GET " + target + " HTTP/1.1\r\nHost: central.quaverly.example\r\n"
                   "Connection: close\r\n\r\n")) {
    return 0;
  }
  const auto until = Clock::now() + 5s;
  while (client.receive_some(until)) {
  }
  const std::string& reply = client.received();
  if (!reply.starts_with("HTTP/1.1 ") || reply.find("\r\n\r\n") == std::string::npos) return 0;
  return std::atoi(reply.c_str() + 9);
}

TEST(HaproxyTest, AStoppedInstanceIsTakenOutWithinItsCheckIntervalAndNothingFails) {
  const std::string database =
      ::testing::TempDir() + "/central-haproxy-" + std::to_string(getpid()) + ".db";
  Instance a;
  Instance b;
  for (Instance* instance : {&a, &b}) {
    ASSERT_TRUE(instance->program.start({"--database", database, "--quorum", "1",
                                         "--trusted-proxies", "127.0.0.1/32", "--stop-drain",
                                         "1", "--log-level", "debug"}))
        << instance->program.error();
  }
  const uint16_t versions = free_port();
  const uint16_t agents = free_port();
  const std::string inter = std::to_string(kCheckInterval.count()) + "ms";
  std::string config =
      "defaults\n  mode tcp\n  timeout connect 1s\n  timeout client 10s\n"
      "  timeout server 10s\n  timeout check " + inter + "\n  retries 3\n  option redispatch\n"
      "frontend versions\n  bind 127.0.0.1:" + std::to_string(versions) +
      "\n  default_backend versions\n"
      "backend versions\n  balance roundrobin\n  option httpchk GET /readyz\n"
      "  http-check expect status 200\n"
      "  default-server send-proxy check-send-proxy inter " + inter + " fall 1 rise 1\n";
  for (auto [name, instance] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
    config += "  server " + std::string(name) + " 127.0.0.1:" +
              std::to_string(instance->program.versions_port()) + " check\n";
  }
  config += "frontend agents\n  bind 127.0.0.1:" + std::to_string(agents) +
            "\n  default_backend agents\n"
            "backend agents\n  balance roundrobin\n  option httpchk GET /readyz\n"
            "  http-check expect status 200\n"
            "  default-server send-proxy check-send-proxy inter " + inter + " fall 1 rise 1\n";
  for (auto [name, instance] : {std::pair{"a", &a}, std::pair{"b", &b}}) {
    config += "  server " + std::string(name) + " 127.0.0.1:" +
              std::to_string(instance->program.agent_port()) + " check port " +
              std::to_string(instance->program.versions_port()) + "\n";
  }
  Haproxy haproxy;
  ASSERT_TRUE(haproxy.start(config));
  auto both_up = [&] {
    for (const char* backend : {"versions", "agents"}) {
      for (const char* server : {"a", "b"}) {
        if (haproxy.state(backend, server) != "UP") return false;
      }
    }
    return true;
  };
  const auto up_until = Clock::now() + 10s;
  while (!both_up() && Clock::now() < up_until) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(both_up()) << haproxy.state("versions", "a") << haproxy.state("versions", "b");

  // An agent's answer through the balancer: stored under the client's own address.
  {
    qv::test::RawClient agent(agents, "127.0.9.5");
    ASSERT_TRUE(agent.send(
        info_message("1", "m\nhttp://www.osprel.example/watch/h/\n") +
        song_message("1", song_payload("The Lanterns", "Paper Moon Parade",
                                       {{"A", "http://www.osprel.example/watch/h/"}}))));
  }
  // The client's own address reached the instance through the PROXY header.
  const std::string stored = " song_stored port=links client=127.0.9.0/24 address=127.0.9.5 ";
  const auto stored_until = Clock::now() + 5s;
  while (a.count(stored) + b.count(stored) == 0 && Clock::now() < stored_until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(a.count(stored) + b.count(stored), 1u);
  const std::string target = versions_target("The Lanterns", "Paper Moon Parade", 8);
  EXPECT_EQ(ask_once(versions, target), 200);

  // Requests all along; one instance stopped in the middle of them.
  std::atomic<bool> asking{true};
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < 4; ++t) {
    askers.emplace_back([&] {
      while (asking) (ask_once(versions, target) == 200 ? answered : failed)++;
    });
  }
  std::this_thread::sleep_for(500ms);
  // SIGTERM, as systemd stops it: it answers /readyz 503 while it drains (--stop-drain), then
  // stops.
  const auto stopped = Clock::now();
  a.program.signal(SIGTERM);
  while (haproxy.state("versions", "a").find("DOWN") == std::string::npos &&
         Clock::now() - stopped < 5s) {
    std::this_thread::sleep_for(10ms);
  }
  const auto out = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped);
  EXPECT_EQ(a.program.stop(), 0);
  std::this_thread::sleep_for(1s);
  asking = false;
  for (std::thread& asker : askers) asker.join();
  std::printf("instance a out of the balancer %lld ms after it was stopped; %d requests "
              "answered, %d failed\n",
              static_cast<long long>(out.count()), answered.load(), failed.load());
  EXPECT_NE(haproxy.state("versions", "a").find("DOWN"), std::string::npos);
  EXPECT_LE(out, kCheckInterval + 200ms);
  EXPECT_EQ(haproxy.state("versions", "b"), "UP");
  EXPECT_GT(answered, 20);
  EXPECT_EQ(failed, 0);
  for (const char* end : {"", "-wal", "-shm"}) std::remove((database + end).c_str());
}

}  // namespace
}  // namespace qv::central::test
