#include "tests/support/private_network.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process/process.h"

namespace qv::test {
namespace {

std::string ip_program() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

bool run_ip(const std::string& ip, const std::vector<std::string>& args, std::string& why) {
  process::PipedProcess run;
  if (!run.start(ip, args, {}, {.merge_stderr = true})) {
    why = ip + ": " + std::strerror(run.error());
    return false;
  }
  std::string said;
  for (std::string line; run.read_line(line);) said += line + " ";
  if (run.wait() != 0) {
    why = "ip";
    for (const std::string& arg : args) why += " " + arg;
    why += ": " + said;
    return false;
  }
  return true;
}

}  // namespace

bool enter_private_network(const std::vector<std::string>& addresses, std::string& why) {
  const std::string ip = ip_program();
  if (ip.empty()) {
    why = "no ip program (iproute2)";
    return false;
  }
  if (unshare(CLONE_NEWNET) != 0) {
    why = std::string("a network of its own: ") + std::strerror(errno);
    return false;
  }
  if (!run_ip(ip, {"link", "set", "lo", "up"}, why)) return false;
  for (const std::string& address : addresses) {
    if (!run_ip(ip, {"address", "add", address, "dev", "lo"}, why)) return false;
  }
  return true;
}

std::vector<std::string> own_addresses() {
  return {std::string(kOwnAddress4) + "/32", std::string(kOwnAddress6) + "/128"};
}

}  // namespace qv::test
