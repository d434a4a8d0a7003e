// Time from starting trawlex to its "INFO 1.0" bytes arriving at a listener, over several runs.
// answer_time_bench RUNS JOB TEXT GOAL-MS [TRAWLEX]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/tcp_server.h"
#include "platform/process/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for the first bytes of one connection, then for its end; returns when they arrived.
bool await_answer(qv::net::TcpServer& server, Clock::time_point deadline,
                  Clock::time_point& arrived) {
  // The arrival time is set only once, after a chunk leaves the bytes so far beginning with "INFO
  // 1.0" and ending with code 7, so an answer split over chunks counts when its last chunk
  // arrives.
  bool got_data = false;
  char buffer[4096];
  std::string bytes;
  while (Clock::now() < deadline) {
    const qv::net::ServerEvent event = server.next_event(5);
    if (event.kind == qv::net::ServerEventKind::data) {
      const size_t n = server.receive(event.client, buffer, sizeof buffer);
      bytes.append(buffer, n);
      if (!got_data && bytes.rfind("INFO 1.0", 0) == 0 && bytes.back() == '\x07') {
        arrived = Clock::now();
        got_data = true;
      }
    } else if (event.kind == qv::net::ServerEventKind::disconnect) {
      // True only when the connection closes after such an answer; a close before it gives false.
      return got_data;
    }
  }
  // The deadline passing without a close gives false even if the answer arrived.
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: answer_time_bench RUNS JOB TEXT GOAL-MS [TRAWLEX]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::string job = argv[2];
  const std::string text = argv[3];
  const double goal_ms = std::atof(argv[4]);
  const std::string trawlex = argc > 5 ? argv[5] : std::string(QUAVERLY_STAGE_DIR) + "/trawlex";
  qv::net::TcpServer server;
  if (!server.listen("127.0.0.1", 0)) {
    std::fprintf(stderr, "listen: %s\n", server.error().c_str());
    return 1;
  }
  const std::string port = std::to_string(server.port());
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    // Only the job, the text and the listener's port vary; the other arguments are the same for
    // every run.
    if (!qv::process::start_detached(trawlex, {job, text, "0", "5", "A", "B", "1", port, "0", "0"})) {
      std::fprintf(stderr, "cannot start %s\n", trawlex.c_str());
      return 1;
    }
    Clock::time_point arrived;
    // Each run gets 30 seconds; one run without an answer ends the bench with status 1.
    if (!await_answer(server, start + std::chrono::seconds(30), arrived)) {
      std::fprintf(stderr, "run %d: no answer\n", i + 1);
      return 1;
    }
    // Measured from just before the process start, so start-up time is included.
    times.push_back(std::chrono::duration<double, std::milli>(arrived - start).count());
  }
  std::vector<double> sorted = times;
  std::sort(sorted.begin(), sorted.end());
  // With an odd count the middle value is taken; with four times 10, 20, 30, 40 the median is (20
  // + 30) / 2 = 25.
  const double median = sorted.size() % 2 ? sorted[sorted.size() / 2]
                                          : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
  std::printf("job %s to INFO 1.0 over %d runs: median %.1f ms, worst %.1f ms, best %.1f ms\n",
              job.c_str(), runs, median, sorted.back(), sorted.front());
  // The goal is met only when the median is strictly below it.
  std::printf("goal: median under %.0f ms -> %s\n", goal_ms, median < goal_ms ? "met" : "NOT met");
  return 0;
}
