/*
 * Moves the calling thread into a new network namespace. It keeps a descriptor of the current
 * namespace, unshares, then runs iproute2's ip to bring lo up and route 2001:db8::/32 to it as
 * local. The first failure stops it, with its reason in error_, and the destructor uses the saved
 * descriptor to go back.
 */
#include "tests/support/private_network.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/process/process.h"

namespace qv::test {
namespace {

// iproute2's ip; "" when it is not installed.
std::string ip_program() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// Runs ip with the arguments; its output when it failed, "" when it did not.
std::string run_ip(const std::string& ip, const std::vector<std::string>& args) {
  process::PipedProcess program;
  if (!program.start(ip, args, {}, {.merge_stderr = true})) {
    return "ip could not be started: " + std::string(std::strerror(program.error()));
  }
  std::string output;
  for (std::string line; program.read_line(line);) output += line + "\n";
  const int code = program.wait();
  return code == 0 ? std::string() : "ip exited with " + std::to_string(code) + ": " + output;
}

}  // namespace

PrivateNetwork::PrivateNetwork() {
  const std::string ip = ip_program();
  if (ip.empty()) {
    error_ = "no ip program (the iproute2 package)";
    return;
  }
  // thread-self names this thread's own namespace, which is the one unshare replaces; O_CLOEXEC
  // keeps the descriptor out of programs started later.
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0 || unshare(CLONE_NEWNET) != 0) {
    error_ = "no network namespace of its own: " + std::string(std::strerror(errno));
    return;
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"link", "set", "lo", "up"},
        std::vector<std::string>{"-6", "route", "add", "local", "2001:db8::/32", "dev", "lo"}}) {
    // Each run overwrites error_, so it is empty at the end only when both commands succeeded.
    error_ = run_ip(ip, args);
    if (!error_.empty()) return;
  }
}

PrivateNetwork::~PrivateNetwork() {
  if (home_ < 0) return;
  // home_ is below zero only when open failed; after a failed unshare, setns returns to the
  // namespace the thread is still in.
  setns(home_, CLONE_NEWNET);
  close(home_);
}

}  // namespace qv::test
