/*
 * Buffers log lines in memory and writes them from a thread of its own. line() appends to waiting_
 * under mutex_. serve() wakes on a notify or every 50 ms, swaps the buffer out and writes it under
 * output_mutex_ alone, so callers are not held up by a slow output. now() and flush() write on the
 * caller's thread. reopen replaces the FILE under output_mutex_.
 */
#include "central/log_writer.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qv::central {

LogWriter::LogWriter(std::FILE* out) : LogWriter(out, "") {}

// standard_ is set only without a path; out_ is closed only when it differs from standard_, so
// standard output is left open. thread_ is declared last, so it starts after every other member is
// initialized.
LogWriter::LogWriter(std::FILE* out, std::string path)
    : out_(out),
      standard_(path.empty() ? out : nullptr),
      path_(std::move(path)),
      thread_([this] { serve(); }) {}

std::unique_ptr<LogWriter> LogWriter::to_file(const std::string& path, std::string& error) {
  // "a" appends; "e" is glibc's close-on-exec flag.
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<LogWriter>(new LogWriter(file, path));
}

LogWriter::~LogWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  if (out_ != standard_) std::fclose(out_);
}

void LogWriter::line(const std::string& text) {
  std::lock_guard lock(mutex_);
  // The newline counts: with 1,048,570 bytes waiting, a 10-byte line goes past 1,048,576 and is
  // dropped. The drop note is added only once a later line fits, and it is not counted against the
  // limit.
  if (waiting_.size() + text.size() + 1 > kMostWaiting) {
    ++dropped_;
    return;
  }
  if (dropped_ > 0) {
    waiting_ += "(" + std::to_string(dropped_) + " log lines dropped: the output was not read)\n";
    dropped_ = 0;
  }
  waiting_ += text;
  waiting_ += '\n';
}

// Skips the limit, so this line is never dropped.
void LogWriter::now(const std::string& text) {
  std::unique_lock lock(mutex_);
  waiting_ += text;
  waiting_ += '\n';
  write_waiting(lock);
}

void LogWriter::flush() {
  std::unique_lock lock(mutex_);
  write_waiting(lock);
}

bool LogWriter::reopen(const std::string& path, std::string& error) {
  // An empty path means going back to standard_; a writer made for a file has none, so it keeps
  // its file and path_.
  std::FILE* next = standard_;
  if (!path.empty()) {
    next = std::fopen(path.c_str(), "ae");
    if (!next) {
      error = path + ": " + std::strerror(errno);
      return false;
    }
  } else if (!next) {
    return true;  // made for a file: it keeps writing there
  }
  // What waits goes where it was written to until now.
  {
    std::unique_lock lock(mutex_);
    if (!waiting_.empty()) write_waiting(lock);
  }
  std::lock_guard lock(output_mutex_);
  std::fflush(out_);
  if (out_ != standard_) std::fclose(out_);
  out_ = next;
  path_ = path;
  return true;
}

// mutex_ is released during the write so that line() can go on; output_mutex_ orders writes
// against reopen. The function returns with mutex_ held again, as its callers expect.
void LogWriter::write_waiting(std::unique_lock<std::mutex>& lock) {
  std::string bytes;
  bytes.swap(waiting_);
  lock.unlock();
  {
    std::lock_guard output(output_mutex_);
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
    std::fflush(out_);
  }
  lock.lock();
}

void LogWriter::serve() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // A timeout, a notify or a spurious wake all lead to the same check.
    wake_.wait_for(lock, std::chrono::milliseconds(50));
    if (!waiting_.empty()) write_waiting(lock);
  }
  // The last lines, added before stopping_ was seen, are written here.
  if (!waiting_.empty()) write_waiting(lock);
}

}  // namespace qv::central
