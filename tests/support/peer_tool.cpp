// peer-tool: another account of the machine in the tests, run under another user id (setpriv).
// It connects to the test's servers as a stranger would, or listens where the test's programs
// may send to it, and says on standard output what happened:
//
//   peer-tool visit PORT TEXT WAIT-MS       connects to 127.0.0.1:PORT, sends TEXT, reads until
//                                           the server closes or WAIT-MS pass
//   peer-tool visit-unix PATH TEXT WAIT-MS  the same on a Unix socket
//   peer-tool listen WAIT-MS                listens on a free port of 127.0.0.1 ("port N"),
//                                           takes connections and reads them for WAIT-MS
//   peer-tool listen-unix PATH WAIT-MS      the same on a Unix socket at PATH ("listening")
//   peer-tool crowd PORT COUNT SECONDS      keeps COUNT connections to 127.0.0.1:PORT, each
//                                           sending a message that never ends, a new one in
//                                           the place of each the server closes ("made N")
//
// A visit prints "connected 0|1", then "closed 0|1" and "received HEX"; a listener prints
// "accepted N" and "received HEX" at its end. TEXT may hold \xNN escapes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string unescaped(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'x' && p[2] && p[3]) {
      out += static_cast<char>(std::strtol(std::string(p + 2, 2).c_str(), nullptr, 16));
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int milliseconds_left(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads fd until it closes or the time is up; whether it closed.
bool read_until(int fd, Clock::time_point until, std::string& received) {
  char buffer[65536];
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    const int left = milliseconds_left(until);
    if (left == 0 || poll(&wait, 1, left) <= 0) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
    received.append(buffer, static_cast<size_t>(n));
  }
}

int visit(int fd, const sockaddr* address, socklen_t size, const std::string& text, int wait_ms) {
  const bool connected = fd >= 0 && connect(fd, address, size) == 0;
  std::printf("connected %d\n", connected ? 1 : 0);
  std::string received;
  bool closed = false;
  if (connected) {
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    closed = read_until(fd, Clock::now() + std::chrono::milliseconds(wait_ms), received);
  }
  std::printf("closed %d\nreceived %s\n", closed ? 1 : 0, hex(received).c_str());
  return 0;
}

// Takes connections on a listening socket for wait_ms and reads them.
int take_connections(int fd, int wait_ms) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(wait_ms);
  std::vector<int> peers;
  std::string received;
  char buffer[65536];
  while (milliseconds_left(until) > 0) {
    std::vector<pollfd> wait{{fd, POLLIN, 0}};
    for (int peer : peers) wait.push_back({peer, POLLIN, 0});
    if (poll(wait.data(), wait.size(), std::min(milliseconds_left(until), 50)) <= 0) continue;
    if (wait[0].revents) {
      const int peer = accept(fd, nullptr, nullptr);
      if (peer >= 0) peers.push_back(peer);
    }
    for (size_t i = 1; i < wait.size(); ++i) {
      if (!wait[i].revents) continue;
      const ssize_t n = recv(wait[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) received.append(buffer, static_cast<size_t>(n));
    }
  }
  std::printf("accepted %zu\nreceived %s\n", peers.size(), hex(received).c_str());
  return 0;
}

int crowd(uint16_t port, size_t count, int seconds) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
  std::vector<int> held;
  size_t made = 0;
  const std::string never_ends =
      "SONG 1.0\x03"
      "1\x03never ends\x01" +
      std::string(2000, 'x');
  while (Clock::now() < until) {
    while (held.size() < count) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) break;
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        break;
      }
      send(fd, never_ends.data(), never_ends.size(), MSG_NOSIGNAL);
      held.push_back(fd);
      ++made;
    }
    std::vector<pollfd> wait;
    for (int fd : held) wait.push_back({fd, POLLIN, 0});
    poll(wait.data(), wait.size(), 20);
    std::vector<int> open;
    char buffer[4096];
    for (const pollfd& p : wait) {
      if (p.revents && recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
        close(p.fd);
      } else {
        open.push_back(p.fd);
      }
    }
    held.swap(open);
  }
  std::printf("made %zu\n", made);
  return 0;
}

sockaddr_un unix_address(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  return address;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "visit" && argc == 5) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return visit(socket(AF_INET, SOCK_STREAM, 0), reinterpret_cast<sockaddr*>(&address),
                 sizeof address, unescaped(argv[3]), std::atoi(argv[4]));
  }
  if (what == "visit-unix" && argc == 5) {
    const sockaddr_un address = unix_address(argv[2]);
    return visit(socket(AF_UNIX, SOCK_STREAM, 0), reinterpret_cast<const sockaddr*>(&address),
                 sizeof address, unescaped(argv[3]), std::atoi(argv[4]));
  }
  if (what == "listen" && argc == 3) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return 1;
    }
    std::printf("port %d\n", ntohs(address.sin_port));
    return take_connections(fd, std::atoi(argv[2]));
  }
  if (what == "listen-unix" && argc == 4) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un address = unix_address(argv[2]);
    unlink(argv[2]);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
      return 1;
    }
    chmod(argv[2], 0777);  // anybody may try the door
    std::printf("listening\n");
    return take_connections(fd, std::atoi(argv[3]));
  }
  if (what == "crowd" && argc == 5) {
    return crowd(static_cast<uint16_t>(std::atoi(argv[2])), std::strtoul(argv[3], nullptr, 10),
                 std::atoi(argv[4]));
  }
  std::fprintf(stderr, "usage: see the head of peer_tool.cpp\n");
  return 2;
}
