/*
 * Runs a command under strace and captures its output, bounded by a time limit. After the run it
 * parses the trace file into the paths that open calls named and the programs that execve started.
 * opened_file and started_program_named search only those two lists, so they mean something only
 * after run_traced has returned.
 */
#include "tests/agent/hostile/system_call_trace.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace qv::test {
namespace {

using Clock = std::chrono::steady_clock;

// The first string argument of a traced call ("openat(AT_FDCWD, \"/x\", ...)" gives /x).
std::string first_string(const std::string& line, size_t from) {
  const size_t open = line.find('"', from);
  if (open == std::string::npos) return {};
  const size_t close = line.find('"', open + 1);
  return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

}  // namespace

bool TracedRun::opened_file(const std::string& path) const {
  return std::find(opened.begin(), opened.end(), path) != opened.end();
}

bool TracedRun::started_program_named(const std::string& name) const {
  return std::any_of(programs.begin(), programs.end(), [&name](const std::string& program) {
    // A name matches a whole path or its last component: "converter" matches "/opt/bin/converter"
    // but not "myconverter".
    return program == name || program.ends_with("/" + name);
  });
}

std::string strace_program() {
  // The first candidate that exists and can be executed wins.
  for (const char* candidate : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

TracedRun run_traced(const std::vector<std::string>& command, const std::string& trace_file,
                     const process::Environment& environment, bool merge_stderr,
                     std::chrono::seconds time_limit) {
  TracedRun run;
  const std::string strace = strace_program();
  // Returns with started false, and nothing is traced.
  if (strace.empty() || command.empty()) return run;
  // -f follows child processes and -s 4096 keeps string arguments of up to 4096 characters. Only
  // open, openat and execve are traced, into trace_file, and "--" ends strace's own options.
  std::vector<std::string> args = {"-f", "-qq",      "-s", "4096", "-e", "trace=open,openat,execve",
                                   "-o", trace_file, "--"};
  args.insert(args.end(), command.begin(), command.end());
  process::Environment env = environment;
  // This is added after the caller's entries.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  process::PipedProcess traced;
  if (!traced.start(strace, args, env, {.merge_stderr = merge_stderr, .own_group = true})) {
    return run;
  }
  run.started = true;
  const Clock::time_point give_up = Clock::now() + time_limit;
  for (std::string line;;) {
    // Past the deadline the process group is terminated, but wait below still collects the exit
    // code.
    if (Clock::now() > give_up) {
      traced.terminate();
      break;
    }
    // Polling in 200 ms steps keeps the deadline checked even when the program prints nothing.
    if (!traced.line_ready(200)) continue;
    if (!traced.read_line(line)) break;
    run.output += line + "\n";
  }
  run.exit_code = traced.wait();

  // The trace is read only after wait, so the file holds the whole run.
  std::ifstream trace(trace_file);
  for (std::string line; std::getline(trace, line);) {
    if (const size_t call = line.find("execve("); call != std::string::npos) {
      // A call other processes interrupt ends on a line of its own ("<... execve resumed>").
      if (line.find(") = -1") == std::string::npos)
        run.programs.push_back(first_string(line, call));
    } else if (const size_t open = line.find("open"); open != std::string::npos) {
      // Any line that mentions "open" and is not an execve line is taken as an open call.
      run.opened.push_back(first_string(line, open));
    }
  }
  return run;
}

}  // namespace qv::test
