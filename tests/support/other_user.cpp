/*
 * Runs peer-tool through /usr/bin/setpriv as kOtherUser with no groups and reads its one-line
 * reports. A visit passes its bytes escaped on the command line and reads connected, closed and
 * received lines until the tool ends. A listener reads one first line at start and the rest in
 * finish(), which accepted() and received() call and which reads only once.
 */
#include "tests/support/other_user.h"

#include <cstdlib>

namespace qv::test {
namespace {

const std::string kPeerTool = std::string(QUAVERLY_TEST_SUPPORT_DIR) + "/peer-tool";

// Turns hex pairs into bytes, e.g. "4869" gives "Hi"; an odd last digit is dropped.
std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::strtol(text.substr(i, 2).c_str(), nullptr, 16));
  }
  return out;
}

// Bytes as peer-tool's command line takes them: \xNN for everything but letters and digits.
std::string escaped(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      // For example, "a b" becomes a\x20b: the high four bits pick the first digit and the low
      // four the second.
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

// Reads peer-tool's report lines ("name value") into the visit.
Visit read_visit(process::PipedProcess& tool, const std::function<void()>& serve) {
  Visit visit;
  std::string line;
  for (;;) {
    while (serve && !tool.line_ready(5)) serve();
    if (!tool.read_line(line)) break;
    const std::string value = line.substr(line.find(' ') + 1);
    if (line.starts_with("connected ")) visit.connected = value == "1";
    if (line.starts_with("closed ")) visit.closed = value == "1";
    // ran becomes true only when a received line came.
    if (line.starts_with("received ")) {
      visit.received = unhex(value);
      visit.ran = true;
    }
  }
  tool.wait();
  return visit;
}

}  // namespace

std::vector<std::string> as_other_user(const std::string& program,
                                       const std::vector<std::string>& args) {
  const std::string id = std::to_string(kOtherUser);
  // setpriv sets the real and effective user and group ids to the other user and drops
  // supplementary groups before running program.
  std::vector<std::string> line{"--reuid=" + id, "--regid=" + id, "--clear-groups", program};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

Visit visit_as_other_user(uint16_t port, const std::string& bytes, int wait_ms,
                          const std::function<void()>& serve) {
  process::PipedProcess tool;
  if (!tool.start("/usr/bin/setpriv",
                  as_other_user(kPeerTool, {"visit", std::to_string(port), escaped(bytes),
                                            std::to_string(wait_ms)}))) {
    // A tool that did not start gives a default Visit, with ran false.
    return {};
  }
  return read_visit(tool, serve);
}

Visit visit_unix_as_other_user(const std::string& path, const std::string& bytes, int wait_ms) {
  process::PipedProcess tool;
  if (!tool.start("/usr/bin/setpriv", as_other_user(kPeerTool, {"visit-unix", path, escaped(bytes),
                                                                std::to_string(wait_ms)}))) {
    return {};
  }
  return read_visit(tool, {});
}

bool start_crowd_as_other_user(process::PipedProcess& crowd, uint16_t port, int count,
                               int seconds) {
  return crowd.start("/usr/bin/setpriv",
                     as_other_user(kPeerTool, {"crowd", std::to_string(port), std::to_string(count),
                                               std::to_string(seconds)}));
}

bool OtherUsersListener::start(int wait_ms) {
  if (!process_.start("/usr/bin/setpriv",
                      as_other_user(kPeerTool, {"listen", std::to_string(wait_ms)}))) {
    return false;
  }
  std::string line;
  if (!process_.read_line(line) || !line.starts_with("port ")) return false;
  // The first line is "port N"; a number that does not parse gives 0, and start() returns false.
  port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
  return port_ != 0;
}

bool OtherUsersListener::start_unix(const std::string& path, int wait_ms) {
  if (!process_.start("/usr/bin/setpriv",
                      as_other_user(kPeerTool, {"listen-unix", path, std::to_string(wait_ms)}))) {
    return false;
  }
  std::string line;
  return process_.read_line(line) && line == "listening";
}

void OtherUsersListener::finish() {
  if (finished_) return;
  finished_ = true;
  std::string line;
  // The tool's output ends when its listening time is over. The last accepted and received lines
  // win, and finished_ keeps later calls from reading again.
  while (process_.read_line(line)) {
    const std::string value = line.substr(line.find(' ') + 1);
    if (line.starts_with("accepted ")) accepted_ = std::atoi(value.c_str());
    if (line.starts_with("received ")) received_ = unhex(value);
  }
  process_.wait();
}

int OtherUsersListener::accepted() {
  finish();
  return accepted_;
}

std::string OtherUsersListener::received() {
  finish();
  return received_;
}

}  // namespace qv::test
