/*
 * Runs a small watch server plus a harmless file, so a test can tell whether the client under test
 * ever reached a local target. start writes a one-second silent WAV into the given folder and
 * listens on loop-back IPv4 at a free port. It also listens on IPv6 loop-back at the same port
 * where possible, and on a caller-named address, then picks a spare unused port and starts the
 * serving thread. That thread answers each visitor with an empty 200 and records a label plus its
 * first line for the callback and visits(). stop, also run by the destructor, ends the loop and
 * closes the sockets.
 */
#include "testworld/web/hostile/canary.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace qv::web::hostile {
namespace {

constexpr int kPollMs = 100;
constexpr int kFirstLineMs = 2000;

// Writes little-endian, as WAV needs; put32 writes the low half first.
void put16(std::string& out, uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

void put32(std::string& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value & 0xFFFF));
  put16(out, static_cast<uint16_t>(value >> 16));
}

// One second of silence: 8 kHz, 16-bit, mono.
std::string silent_wav() {
  constexpr uint32_t kRate = 8000;
  constexpr uint32_t kBytes = kRate * 2;
  std::string out = "RIFF";
  // The RIFF size counts everything after this field: the 36 header bytes that follow plus the
  // 16000 sample bytes.
  put32(out, 36 + kBytes);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, kRate);
  // Byte rate is 8000 samples × 2 bytes; the next two fields are block align 2 and 16 bits per
  // sample.
  put32(out, kRate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, kBytes);
  out.append(kBytes, '\0');
  return out;
}

// Listens on a numeric address ("127.0.0.1", "::1", ...) and port (0: a free one); -1 when not.
int listen_on(const std::string& host, int port) {
  in6_addr v6{};
  // The text picks the family: anything inet_pton parses as IPv6 binds AF_INET6, and everything
  // else is tried as IPv4.
  const bool is_v6 = inet_pton(AF_INET6, host.c_str(), &v6) == 1;
  const int fd = socket(is_v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int rc;
  if (!is_v6) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    address.sin_port = htons(static_cast<uint16_t>(port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    // V6-only keeps the ::1 socket from also claiming IPv4 on the same port, which the IPv4 socket
    // already holds.
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = v6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (rc != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool is_private_v4(uint32_t host_order) {
  return (host_order >> 24) == 10 || (host_order >> 20) == 0xAC1 || (host_order >> 16) == 0xC0A8 ||
         (host_order >> 22) == (0x64400000u >> 22) || (host_order >> 16) == 0xA9FE;
}

// The first IPv4 address of this machine's interfaces that is not a loop-back one, one outside
// the private ranges before any other; empty when there is none.
std::string own_interface_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string chosen;
  bool chosen_private = true;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    const uint32_t host_order = ntohl(address.s_addr);
    if ((host_order >> 24) == 127) continue;
    const bool is_private = is_private_v4(host_order);
    // Once an address is chosen, a later one replaces it only when the chosen one is private and
    // the new one is not, so the first public address wins, else the first private one.
    if (!chosen.empty() && (is_private || !chosen_private)) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    chosen = text;
    chosen_private = is_private;
  }
  freeifaddrs(list);
  return chosen;
}

int port_of(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
  return address.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)
                                      : ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
}

// What a visitor sent first, up to its first line end (or what came within the wait).
std::string first_line(int fd) {
  std::string bytes;
  char piece[1024];
  for (int waited = 0;
       waited < kFirstLineMs && bytes.find('\n') == std::string::npos && bytes.size() < 4096;
       waited += kPollMs) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, kPollMs) <= 0) continue;
    const ssize_t got = recv(fd, piece, sizeof piece, 0);
    if (got <= 0) break;
    bytes.append(piece, static_cast<size_t>(got));
  }
  // Keeps the text before the first CR or LF and masks control and non-ASCII bytes as '.', so "GET
  // /x HTTP/1.1\r\n" is recorded as "GET /x HTTP/1.1".
  bytes = bytes.substr(0, bytes.find_first_of("\r\n"));
  for (char& c : bytes) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
  }
  return bytes.empty() ? "(nothing sent)" : bytes;
}

}  // namespace

Canary::~Canary() {
  stop();
}

bool Canary::start(const std::string& folder, std::string& error,
                   std::function<void(const std::string&)> on_visit,
                   const std::string& own_address) {
  on_visit_ = std::move(on_visit);
  place_.file = folder + (folder.ends_with('/') ? "" : "/") + "voice-memo.wav";
  {
    std::ofstream file(place_.file, std::ios::binary | std::ios::trunc);
    file << silent_wav();
    if (!file) {
      error = "cannot write the canary file " + place_.file;
      return false;
    }
  }
  v4_fd_ = listen_on("127.0.0.1", 0);
  if (v4_fd_ < 0) {
    error = "the canary cannot listen on 127.0.0.1";
    return false;
  }
  place_.port = port_of(v4_fd_);
  // A failure here leaves v6_fd_ at -1, which poll ignores, so a machine without IPv6 still runs.
  v6_fd_ = listen_on("::1", place_.port);  // where IPv6 is there at all
  // This machine's own address: listened on where the caller says it may be (a network of a
  // test's own), else only named.
  place_.own_address = own_address.empty() ? own_interface_address() : own_address;
  // With no usable interface, the loop-back address is named, together with the loop-back port.
  if (place_.own_address.empty()) place_.own_address = "127.0.0.1";
  place_.own_port = place_.port;
  // Only a caller-given address is listened on; a discovered one is only reported, with the
  // loop-back port as its own_port.
  if (!own_address.empty()) {
    own_fd_ = listen_on(own_address, 0);
    if (own_fd_ < 0) {
      error = "the canary cannot listen on " + own_address;
      return false;
    }
    place_.own_port = port_of(own_fd_);
  }
  // A port nobody listens on, for the socket a target would have listen.
  const int spare = listen_on("127.0.0.1", 0);
  // The port is bound and then released, so nothing listens there afterwards; if the bind fails,
  // the canary's own port is used.
  place_.listen_port = spare >= 0 ? port_of(spare) : place_.port;
  if (spare >= 0) close(spare);
  // The thread reads the descriptors and on_visit_ set above, so it starts only once all of them
  // are in place.
  thread_ = std::thread([this] { serve(); });
  return true;
}

void Canary::stop() {
  // The serve loop sees the flag after each 100 ms poll, so the join waits about that long, plus
  // up to a visitor's 2-second read.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  // Descriptors close after the join so the thread never polls a closed one; resetting them to -1
  // makes a second stop, as from the destructor, do nothing.
  for (int* fd : {&v4_fd_, &v6_fd_, &own_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::vector<std::string> Canary::visits() const {
  // Returns a copy under the lock, because the serving thread appends at the same time.
  std::lock_guard lock(visits_mutex_);
  return visits_;
}

void Canary::serve() {
  // Signals are for the program's own threads to take.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  while (!stopping_) {
    pollfd wait[3] = {{v4_fd_, POLLIN, 0}, {v6_fd_, POLLIN, 0}, {own_fd_, POLLIN, 0}};
    // Timeouts and errors just loop again, so the stop flag keeps being checked.
    if (poll(wait, 3, kPollMs) <= 0) continue;
    for (const pollfd& ready : wait) {
      if (ready.fd < 0 || !(ready.revents & POLLIN)) continue;
      const int client = accept4(ready.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The label names the listener that was reached: loop-back IPv4, IPv6, or the caller's own
      // address.
      const std::string line = std::string(ready.fd == v4_fd_   ? "ipv4 "
                                           : ready.fd == v6_fd_ ? "ipv6 "
                                                                : "own ") +
                               first_line(client);
      constexpr std::string_view kAnswer =
          "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      // MSG_NOSIGNAL keeps a visitor that already hung up from raising SIGPIPE.
      send(client, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
      close(client);
      // The callback runs on this thread, before the visit is stored and outside the lock.
      if (on_visit_) on_visit_(line);
      std::lock_guard lock(visits_mutex_);
      visits_.push_back(line);
    }
  }
}

}  // namespace qv::web::hostile
