// A program run under strace, following every process it starts: what it printed, how it
// ended, and which files its processes opened and which programs they started. It is how the
// tests see that nothing a site names makes a program touch a local file.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace qv::test {

struct TracedRun {
  bool started = false;
  std::string output;  // standard output (standard error too when merged)
  int exit_code = -1;
  std::vector<std::string> opened;    // every path an open or openat named, whatever came of it
  std::vector<std::string> programs;  // every program an execve started
  bool opened_file(const std::string& path) const;
  bool started_program_named(const std::string& name) const;  // by the path's last part
};

// Runs command (the program and its arguments) under strace with the trace written to
// trace_file; its standard error is merged into the output when merge_stderr. Leak checks of
// sanitizer builds are off in it (they cannot run under a tracer). A run past time_limit is
// ended.
TracedRun run_traced(const std::vector<std::string>& command, const std::string& trace_file,
                     const process::Environment& environment = {}, bool merge_stderr = false,
                     std::chrono::seconds time_limit = std::chrono::seconds(120));

// The strace program, or empty when there is none.
std::string strace_program();

}  // namespace qv::test
