// Starting other programs. No shell is involved: path is run as given (no PATH search), with
// argv[0] = path followed by args. The child's standard input (and whatever output is not read)
// is /dev/null, it keeps the caller's environment plus extra_env, and it starts with all
// signals unblocked and at their default action.
#pragma once

#include <functional>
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

// How a program with read output is started.
struct StartOptions {
  // Its standard error goes into the same pipe as its standard output (programs that report
  // on standard error).
  bool merge_stderr = false;
  // It leads a process group of its own, so that terminate() ends whatever it started too.
  bool own_group = false;
};

// Starts a program without a window on anything and without waiting for it. The child is
// reaped in the background when it ends.
Started start_detached(const std::string& path, const std::vector<std::string>& args,
                       const Environment& extra_env = {});

// The same, and on_end runs once the program has ended, with its exit code (see
// PipedProcess::wait), on the thread that reaped it: not the caller's. It is not called when the
// start failed.
Started start_watched(const std::string& path, const std::vector<std::string>& args,
                      std::function<void(int exit_code)> on_end,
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
             const Environment& extra_env = {}, const StartOptions& options = {});
  int error() const { return error_; }
  int pid() const { return pid_; }

  // The next line without its end (LF or CR LF); waits for it. A last line without a line
  // feed counts. False at the end of the output.
  bool read_line(std::string& line);
  // The same, holding at most longest bytes of a line: a longer one comes back cut to them
  // (*cut is set), and the rest of it is dropped as it arrives. Output without line feeds so
  // costs no more than longest bytes and a read's worth.
  bool read_line(std::string& line, size_t longest, bool* cut);

  // True when read_line would return without waiting: a whole line is there, or the output has
  // ended. Waits up to timeout_ms for that (0 = just look, negative = no limit). False on
  // time-out, and when more than longest bytes wait without a line end (nothing more is read
  // then, so a program that never ends its line costs no more than longest bytes and a read).
  bool line_ready(int timeout_ms, size_t longest = std::string::npos);

  // Waits for the program to end: its exit code, 128 + the signal number when a signal ended
  // it, -1 when there is no program. Read the output first: a program blocked on a full pipe
  // does not end.
  int wait();

  // Ends the program now (SIGKILL; its whole group when it was started as its own group, so
  // its children go too) and reaps it; its output is closed. Nothing happens to a program that
  // has been waited for already.
  void terminate();

  // Sends the program SIGKILL (its whole group when it was started as its own group) and
  // nothing else: its output stays open and it is reaped by whoever waits for it. Another
  // thread may call it while one reads the output, as long as the program has not been waited
  // for yet (the caller keeps that apart).
  void kill_now() const;

  // True when output waits to be read: a byte is buffered or the pipe has data (or has ended).
  // Waits up to timeout_ms for that, and no longer than it takes to come (nothing is read).
  bool output_available(int timeout_ms = 0);

 private:
  bool read_more(int timeout_ms);
  void release();

  int pid_ = -1;
  int fd_ = -1;
  int error_ = 0;
  bool ended_ = false;  // end of output seen
  bool waited_ = false;
  bool own_group_ = false;
  int status_ = -1;
  std::string buffer_;
};

}  // namespace qv::process
