// Shared by the process starters; not for use outside platform/process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace qv::process::detail {

// posix_spawn with stdin on /dev/null, stdout on stdout_fd (or /dev/null when it is -1) and
// stderr on /dev/null, or on stdout_fd as well with options.merge_stderr; with
// options.own_group the child leads a process group of its own. Returns 0 or an errno.
int spawn(const std::string& path, const std::vector<std::string>& args,
          const Environment& extra_env, int stdout_fd, pid_t* pid,
          const StartOptions& options = {});

// Waits for exactly this child on a detached thread, then calls on_end (when set) with its exit
// code.
void reap_in_background(pid_t pid, std::function<void(int exit_code)> on_end = nullptr);

// An exit code from a waitpid status: the code, or 128 + the signal.
int exit_code(int wait_status);

}  // namespace qv::process::detail
