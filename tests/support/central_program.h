// The staged `central` program run by a test or bench on free ports of 127.0.0.1: started with
// the given flags, its ports read from its first line, its log read on a thread of its own (each
// line handed to a watcher), ended with SIGTERM by stop() or when the object goes (and killed
// when it has not ended 10 s later).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"

namespace qv::test {

class CentralProgram {
 public:
  // watch sees every log line after the first, on the reading thread; may be empty.
  explicit CentralProgram(std::function<void(const std::string&)> watch = {})
      : watch_(std::move(watch)) {}
  ~CentralProgram();
  CentralProgram(const CentralProgram&) = delete;
  CentralProgram& operator=(const CentralProgram&) = delete;

  // Starts it with --agent-port 0 --versions-port 0 and the flags (and the environment's
  // entries beside the test's own); false (error() says why) when it did not start or printed
  // no ports.
  bool start(const std::vector<std::string>& flags,
             const std::vector<std::string>& environment = {});
  // Runs this program file instead of the staged one (an unpacked package's).
  void use_program(std::string path) { path_ = std::move(path); }
  // Sends it the signal.
  void signal(int number) const;

  uint16_t agent_port() const { return agent_port_; }
  uint16_t versions_port() const { return versions_port_; }
  int pid() const { return program_.pid(); }
  const std::string& error() const { return error_; }

  // The program's peak resident memory so far, in KB (0 when it is not running).
  size_t peak_kb() const;

  // Sends SIGTERM and waits for the program to end: its exit code (as PipedProcess::wait
  // gives it), or -1 when it was not running.
  int stop();

 private:
  std::function<void(const std::string&)> watch_;
  process::PipedProcess program_;
  std::thread reader_;
  std::string path_;
  uint16_t agent_port_ = 0;
  uint16_t versions_port_ = 0;
  bool stopped_ = false;
  std::string error_;
};

}  // namespace qv::test
