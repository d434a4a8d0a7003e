// The program's log on standard output: lines are gathered and written by a thread of their
// own every 50 ms, so that neither a slow reader of the output nor a line per request slows
// the server. At most kMostWaiting bytes wait; lines past that are counted and the count is
// written once there is room again.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace qv::central {

class LogWriter {
 public:
  static constexpr size_t kMostWaiting = 1 << 20;

  explicit LogWriter(std::FILE* out);
  // Writes what waits, then ends the thread.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  void line(const std::string& text);
  // Writes what waits now (and the line given), before the call returns.
  void now(const std::string& text);
  // Writes what waits now.
  void flush();

 private:
  void write_waiting(std::unique_lock<std::mutex>& lock);
  void serve();

  std::FILE* out_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string waiting_;
  size_t dropped_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv::central
