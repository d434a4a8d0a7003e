// The program's log output: standard output, or a file (appended to, reopened on request so
// that a rotated log is written anew). Lines are gathered and written by a thread of their own
// every 50 ms, so that neither a slow reader of the output nor a busy minute slows the server.
// At most kMostWaiting bytes wait; lines past that are counted and the count is written once
// there is room again.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qv::central {

class LogWriter {
 public:
  static constexpr size_t kMostWaiting = 1 << 20;

  // Writes to out (not closed at the end).
  explicit LogWriter(std::FILE* out);
  // Appends to the file at path; nothing (error says why) when it cannot be opened.
  static std::unique_ptr<LogWriter> to_file(const std::string& path, std::string& error);
  // Writes what waits, then ends the thread.
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  void line(const std::string& text);
  // Writes what waits now (and the line given), before the call returns.
  void now(const std::string& text);
  // Writes what waits now.
  void flush();
  // Opens the file at path (again, after it was moved away; or another one), or goes back to
  // the output it was made with when path is empty. When the file cannot be opened the old
  // output stays (false, error says why).
  bool reopen(const std::string& path, std::string& error);
  const std::string& path() const { return path_; }

 private:
  LogWriter(std::FILE* out, std::string path);
  void write_waiting(std::unique_lock<std::mutex>& lock);
  void serve();

  std::mutex output_mutex_;  // the output, while it is written or replaced
  std::FILE* out_;
  std::FILE* standard_;  // what it was made with (standard output); null when made for a file
  std::string path_;     // empty while it writes to standard_
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string waiting_;
  size_t dropped_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv::central
