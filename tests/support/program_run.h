// What tests that run programs to their end share: the exit code and output of a run, the files
// a folder holds, and a field of a control text ("Name: value" lines).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace qv::test {

struct ProgramRun {
  int code = -1;  // -1: it could not be started
  std::string output;  // standard output and standard error
};

inline ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                              const std::vector<std::string>& environment = {}) {
  process::PipedProcess program;
  ProgramRun result;
  if (!program.start(path, args, environment, {.merge_stderr = true})) return result;
  for (std::string line; program.read_line(line);) result.output += line + "\n";
  result.code = program.wait();
  return result;
}

// Every file and link under root, as paths relative to it (folders left out).
inline std::set<std::string> files_under(const std::filesystem::path& root) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory() || entry.is_symlink()) {
      files.insert(entry.path().lexically_relative(root).string());
    }
  }
  return files;
}

// The value of the first line "NAME: value" (or with another separator) in text; "" when there
// is none.
inline std::string field_of(const std::string& text, const std::string& name,
                            const std::string& separator = ": ") {
  const std::string start = name + separator;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (text.compare(at, start.size(), start) == 0) {
      return text.substr(at + start.size(), end - at - start.size());
    }
    at = end + 1;
  }
  return "";
}

// A free TCP port of 127.0.0.1 (bound and let go: free when the caller takes it, unless
// another takes it first).
inline uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace qv::test
