// Starting other programs. No shell is involved: path is run as given (no PATH search), with
// argv[0] = path followed by args. The child's standard input (and whatever output is not read)
// is /dev/null, it keeps the caller's environment plus extra_env, and it starts with all
// signals unblocked and at their default action.
#pragma once

#include <string>
#include <vector>

namespace qv::process {

// "NAME=value" entries added to (or replacing those in) the caller's environment.
using Environment = std::vector<std::string>;

struct Started {
  bool ok = false;
  int pid = -1;
  int error = 0;  // errno when the start failed
  explicit operator bool() const { return ok; }
};

// Starts a program without a window on anything and without waiting for it. The child is
// reaped in the background when it ends.
Started start_detached(const std::string& path, const std::vector<std::string>& args,
                       const Environment& extra_env = {});

// A program whose standard output is read line by line.
class PipedProcess {
 public:
  PipedProcess() = default;
  // Closes the output and reaps the child; one that keeps running is reaped in the background.
  ~PipedProcess();
  PipedProcess(PipedProcess&& other) noexcept;
  PipedProcess& operator=(PipedProcess&& other) noexcept;
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  // False when the program cannot be started; error() then holds the errno.
  bool start(const std::string& path, const std::vector<std::string>& args,
             const Environment& extra_env = {});
  int error() const { return error_; }
  int pid() const { return pid_; }

  // The next line without its end (LF or CR LF); waits for it. A last line without a line
  // feed counts. False at the end of the output.
  bool read_line(std::string& line);

  // True when read_line would return without waiting: a whole line is there, or the output has
  // ended. Waits up to timeout_ms for that (0 = just look, negative = no limit).
  bool line_ready(int timeout_ms);

  // Waits for the program to end: its exit code, 128 + the signal number when a signal ended
  // it, -1 when there is no program. Read the output first: a program blocked on a full pipe
  // does not end.
  int wait();

 private:
  bool read_more(int timeout_ms);
  void release();

  int pid_ = -1;
  int fd_ = -1;
  int error_ = 0;
  bool ended_ = false;  // end of output seen
  bool waited_ = false;
  int status_ = -1;
  std::string buffer_;
};

}  // namespace qv::process
