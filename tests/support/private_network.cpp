#include "tests/support/private_network.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// Runs ip with the arguments; what it said when it failed, "" when it did not.
std::string run_ip(const std::string& ip, const std::vector<std::string>& args) {
  process::PipedProcess program;
  if (!program.start(ip, args, {}, {.merge_stderr = true})) {
    return "ip could not be started: " + std::string(std::strerror(program.error()));
  }
  std::string output;
  for (std::string line; program.read_line(line);) output += line + "\n";
  const int code = program.wait();
  if (code == 0) return {};
  std::string command = "ip";
  for (const std::string& arg : args) command += " " + arg;
  return command + " exited with " + std::to_string(code) + ": " + output;
}

}  // namespace

NetworkPlan own_addresses() {
  return {.addresses = {std::string(kOwnAddress4) + "/32", std::string(kOwnAddress6) + "/128"}};
}

NetworkPlan ipv6_sources() { return {.local_routes = {"2001:db8::/32"}}; }

PrivateNetwork::PrivateNetwork(const NetworkPlan& plan) {
  const std::string ip = ip_program();
  if (ip.empty()) {
    error_ = "no ip program (the iproute2 package)";
    return;
  }
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0 || unshare(CLONE_NEWNET) != 0) {
    error_ = "no network namespace of its own: " + std::string(std::strerror(errno));
    return;
  }
  std::vector<std::vector<std::string>> steps{{"link", "set", "lo", "up"}};
  for (const std::string& address : plan.addresses) {
    steps.push_back({"address", "add", address, "dev", "lo"});
  }
  for (const std::string& route : plan.local_routes) {
    const bool v6 = route.find(':') != std::string::npos;
    steps.push_back({v6 ? "-6" : "-4", "route", "add", "local", route, "dev", "lo"});
  }
  for (const std::vector<std::string>& args : steps) {
    error_ = run_ip(ip, args);
    if (!error_.empty()) return;
  }
}

PrivateNetwork::~PrivateNetwork() {
  if (home_ < 0) return;
  setns(home_, CLONE_NEWNET);
  close(home_);
}

}  // namespace qv::test
