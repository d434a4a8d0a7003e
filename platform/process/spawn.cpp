/*
 * Builds argv and an environment for posix_spawn, points the child's three standard streams at
 * /dev/null or a given descriptor, resets its signal mask and dispositions, and can give it a
 * process group of its own. start_watched spawns with output discarded and hands the pid to
 * reap_in_background, whose detached thread waits for that one child and passes exit_code's result
 * to on_end.
 */
#include "platform/process/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace qv::process {
namespace detail {
namespace {

// An entry with no '=' counts as a name as a whole.
std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The caller's environment without the names extra_env sets, then extra_env.
std::vector<std::string> child_environment(const Environment& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const std::string& extra : extra_env) {
      // Names match exactly; two extra_env entries with one name are both appended.
      if (name_of(extra) == name_of(entry)) replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return env;
}

// The pointers point into the strings' buffers, so strings must stay alive and unresized until
// posix_spawn has returned; the null at the end terminates argv or envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

int spawn(const std::string& path, const std::vector<std::string>& args,
          const Environment& extra_env, int stdout_fd, pid_t* pid, const StartOptions& options) {
  std::vector<std::string> argv_strings{path};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argv_strings);
  std::vector<std::string> env_strings = child_environment(extra_env);
  std::vector<char*> envp = pointers(env_strings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.merge_stderr && stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  // Every signal that can be caught goes back to its default action and none is blocked; SIGKILL
  // and SIGSTOP cannot be changed, so they are left out.
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.own_group) {
    // Group 0 makes the child's pid its group id, so kill with -pid reaches it and any descendants
    // that stay in the group.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  // posix_spawn returns an error number itself rather than setting errno, which is why result is
  // returned as it is.
  int result = posix_spawn(pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

void reap_in_background(pid_t pid, std::function<void(int exit_code)> on_end) {
  try {
    std::thread([pid, on_end = std::move(on_end)] {
      int status = 0;
      int got;
      while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (on_end) on_end(got == pid ? exit_code(status) : -1);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until this process ends.
  }
}

int exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // Example: a child ended by SIGKILL, signal 9, gives 137; a stopped child gives -1.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace detail

Started start_watched(const std::string& path, const std::vector<std::string>& args,
                      std::function<void(int exit_code)> on_end, const Environment& extra_env) {
  Started started;
  pid_t pid = -1;
  started.error = detail::spawn(path, args, extra_env, -1, &pid);
  if (started.error != 0) return started;
  started.ok = true;
  started.pid = pid;
  detail::reap_in_background(pid, std::move(on_end));
  return started;
}

Started start_detached(const std::string& path, const std::vector<std::string>& args,
                       const Environment& extra_env) {
  return start_watched(path, args, nullptr, extra_env);
}

}  // namespace qv::process
