/*
 * Runs central as a child process and drives its life. start() parses the two ports from its first
 * line, then hands later lines to a reader thread. stop() sends SIGTERM and waits for the reader
 * to see the output end; a watchdog thread kills the program if that takes over 10 s. stopped_
 * makes stop() act only once and silences signal() after it.
 */
#include "tests/support/central_program.h"

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <regex>

namespace qv::test {

CentralProgram::~CentralProgram() {
  stop();
}

void CentralProgram::signal(int number) const {
  if (program_.pid() > 0 && !stopped_) kill(program_.pid(), number);
}

int CentralProgram::stop() {
  if (program_.pid() <= 0 || stopped_) return -1;
  stopped_ = true;
  kill(program_.pid(), SIGTERM);
  // A server that has not ended 10 s after SIGTERM is killed: no test or bench hangs on it.
  std::mutex mutex;
  std::condition_variable ended;
  bool output_closed = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(10), [&] { return output_closed; })) {
      kill(program_.pid(), SIGKILL);
    }
  });
  // read_line fails once the program's output closes, so this join is the wait for the program to
  // end.
  if (reader_.joinable()) reader_.join();
  {
    std::lock_guard lock(mutex);
    output_closed = true;
  }
  ended.notify_one();
  watchdog.join();
  return program_.wait();
}

bool CentralProgram::start(const std::vector<std::string>& flags,
                           const std::vector<std::string>& environment) {
  std::vector<std::string> args{"--agent-port", "0", "--versions-port", "0"};
  args.insert(args.end(), flags.begin(), flags.end());
  const std::string path = path_.empty() ? std::string(QUAVERLY_STAGE_DIR) + "/central" : path_;
  if (!program_.start(path, args, environment, {.merge_stderr = true})) {
    error_ = "central could not be started";
    return false;
  }
  std::string line;
  std::smatch ports;
  static const std::regex kPorts(":3003:127\\.0\\.0\\.1:(\\d+),.*:3001:127\\.0\\.0\\.1:(\\d+)");
  if (!program_.line_ready(30000) || !program_.read_line(line) ||
      !std::regex_search(line, ports, kPorts)) {
    error_ = "central did not start: " + line;
    return false;
  }
  agent_port_ = static_cast<uint16_t>(std::stoi(ports[1]));
  versions_port_ = static_cast<uint16_t>(std::stoi(ports[2]));
  reader_ = std::thread([this] {
    for (std::string rest; program_.read_line(rest);) {
      if (watch_) watch_(rest);
    }
  });
  return true;
}

size_t CentralProgram::peak_kb() const {
  std::ifstream status("/proc/" + std::to_string(program_.pid()) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads like "VmHWM:   5120 kB"; stoul skips the spaces and stops before " kB".
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  }
  return 0;
}

}  // namespace qv::test
