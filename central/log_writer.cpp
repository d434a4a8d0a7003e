#include "central/log_writer.h"

#include <chrono>

namespace qv::central {

LogWriter::LogWriter(std::FILE* out) : out_(out), thread_([this] { serve(); }) {}

LogWriter::~LogWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void LogWriter::line(const std::string& text) {
  std::lock_guard lock(mutex_);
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

void LogWriter::write_waiting(std::unique_lock<std::mutex>& lock) {
  std::string bytes;
  bytes.swap(waiting_);
  lock.unlock();
  std::fwrite(bytes.data(), 1, bytes.size(), out_);
  std::fflush(out_);
  lock.lock();
}

void LogWriter::serve() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds(50));
    if (!waiting_.empty()) write_waiting(lock);
  }
  if (!waiting_.empty()) write_waiting(lock);
}

}  // namespace qv::central
