/*
 * Runs a child with its standard output on a pipe and reads that pipe into buffer_, from which the
 * read_line overloads cut lines. read_more is the only reader: it polls, appends one read's worth,
 * and sets ended_ at end of file or when poll fails. line_ready and output_available let a caller
 * wait for output with a limit. pid_ is reaped once, by wait, which caches the code in status_ and
 * sets waited_; release hands a child still running to a background reaper.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/process/process.h"
#include "platform/process/spawn.h"

namespace qv::process {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline_in(int timeout_ms) {
  return Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
}

// What is left until the deadline, in whole milliseconds rounded up, for poll().
int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

PipedProcess::~PipedProcess() {
  release();
}

PipedProcess::PipedProcess(PipedProcess&& other) noexcept {
  *this = std::move(other);
}

PipedProcess& PipedProcess::operator=(PipedProcess&& other) noexcept {
  if (this != &other) {
    release();
    // other keeps no pid or descriptor, so its own release neither closes the pipe nor reaps the
    // child.
    pid_ = std::exchange(other.pid_, -1);
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    ended_ = other.ended_;
    waited_ = other.waited_;
    own_group_ = other.own_group_;
    status_ = other.status_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

void PipedProcess::release() {
  // The read end is closed before the reap so that a child blocked writing to a full pipe gets an
  // error rather than waiting for ever; a child still running is left to the background reaper.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ > 0 && !waited_) {
    int status;
    pid_t r;
    while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) detail::reap_in_background(pid_);
  }
  pid_ = -1;
  waited_ = false;
  ended_ = false;
  buffer_.clear();
}

bool PipedProcess::start(const std::string& path, const std::vector<std::string>& args,
                         const Environment& extra_env, const StartOptions& options) {
  release();
  error_ = 0;
  own_group_ = options.own_group;
  int fds[2];
  // Only the write end reaches the child, as its standard output; the parent closes its copy so
  // that end of file arrives once the child and whatever inherited that end have closed it.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = errno;
    return false;
  }
  pid_t pid = -1;
  error_ = detail::spawn(path, args, extra_env, fds[1], &pid, options);
  close(fds[1]);
  if (error_ != 0) {
    close(fds[0]);
    return false;
  }
  pid_ = pid;
  fd_ = fds[0];
  return true;
}

// Reads what the pipe has once it is readable, waiting up to timeout_ms. False on time-out.
bool PipedProcess::read_more(int timeout_ms) {
  if (fd_ < 0) {
    ended_ = true;
    return true;
  }
  pollfd p{fd_, POLLIN, 0};
  int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) {
    if (errno != EINTR) ended_ = true;  // a pipe we cannot poll gives no more output
    return true;                        // the caller looks again
  }
  // Only a time-out gives false; every other outcome, EINTR included, tells the caller to look at
  // buffer_ and ended_ again.
  if (ready == 0) return false;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd_, chunk, sizeof chunk)) < 0 && errno == EINTR) {
  }
  if (n > 0) {
    buffer_.append(chunk, static_cast<size_t>(n));
  } else {
    ended_ = true;
  }
  return true;
}

bool PipedProcess::read_line(std::string& line) {
  size_t newline;
  while ((newline = buffer_.find('\n')) == std::string::npos && !ended_) read_more(-1);
  if (newline == std::string::npos && buffer_.empty()) return false;
  size_t end = newline == std::string::npos ? buffer_.size() : newline;
  size_t next = newline == std::string::npos ? buffer_.size() : newline + 1;
  // Example: a buffer holding ab, CR, LF, cd gives ab and leaves cd, which comes back whole once
  // the output has ended; the call after that gives false.
  if (end > 0 && buffer_[end - 1] == '\r') --end;
  line.assign(buffer_, 0, end);
  buffer_.erase(0, next);
  return true;
}

bool PipedProcess::read_line(std::string& line, size_t longest, bool* cut) {
  if (cut) *cut = false;
  for (;;) {
    const size_t newline = buffer_.find('\n');
    // Example with longest 4: abcdefg and no line feed gives abcd with *cut set; buffer_ is then
    // emptied and refilled until a line feed turns up, and everything through it is dropped.
    if (newline != std::string::npos && newline <= longest) return read_line(line);
    if (buffer_.size() > longest) {
      line.assign(buffer_, 0, longest);
      if (cut) *cut = true;
      size_t end = newline;
      while (end == std::string::npos) {
        buffer_.clear();
        if (ended_) return true;
        read_more(-1);
        end = buffer_.find('\n');
      }
      buffer_.erase(0, end + 1);
      return true;
    }
    if (ended_) return read_line(line);
    read_more(-1);
  }
}

bool PipedProcess::line_ready(int timeout_ms, size_t longest) {
  const Clock::time_point deadline = deadline_in(timeout_ms);
  while (buffer_.find('\n') == std::string::npos && !ended_) {
    if (buffer_.size() > longest) return false;
    if (!read_more(timeout_ms < 0 ? -1 : milliseconds_left(deadline))) return false;
  }
  return true;
}

int PipedProcess::wait() {
  if (pid_ <= 0) return -1;
  if (!waited_) {
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r < 0) return -1;
    waited_ = true;
    status_ = detail::exit_code(status);
  }
  return status_;
}

void PipedProcess::terminate() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  ended_ = true;
  if (pid_ <= 0 || waited_) return;
  // The group, or the program alone, is still there until it has been reaped: the ids cannot
  // have gone to anyone else.
  kill(own_group_ ? -pid_ : pid_, SIGKILL);
  wait();
}

void PipedProcess::kill_now() const {
  if (pid_ > 0 && !waited_) kill(own_group_ ? -pid_ : pid_, SIGKILL);
}

bool PipedProcess::output_available(int timeout_ms) {
  if (!buffer_.empty() || ended_) return true;
  if (fd_ < 0) return false;
  const Clock::time_point deadline = deadline_in(timeout_ms);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, milliseconds_left(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace qv::process
