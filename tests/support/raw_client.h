// A plain TCP client for tests that speak to a server byte by byte: it sends bytes as they are
// and tells what came back, and whether the server closed the connection (normally or with a
// reset).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace qv::test {

class RawClient {
 public:
  // source: the address to connect from ("127.0.0.7", "2001:db8:1::7"), as another machine
  // would (an address of a local route need not be on an interface); server: the address to
  // connect to, by default 127.0.0.1 (in IPv6 for an IPv4 address in IPv6), or ::1 for an IPv6
  // source.
  explicit RawClient(uint16_t port, const char* source = nullptr, const char* server = nullptr) {
    const bool v6 = (server && std::strchr(server, ':')) || (source && std::strchr(source, ':'));
    if (!server) {
      const bool mapped = source && std::string_view(source).starts_with("::ffff:");
      server = !v6 ? "127.0.0.1" : mapped ? "::ffff:127.0.0.1" : "::1";
    }
    sockaddr_storage local{};
    sockaddr_storage remote{};
    const socklen_t size = address(local, v6 ? AF_INET6 : AF_INET, source, 0);
    address(remote, v6 ? AF_INET6 : AF_INET, server, port);
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_IP, IP_FREEBIND, &on, sizeof on);
    if ((source && ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), size) != 0) ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), size) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Fills in a numeric address of the family (any address for none); its size.
  static socklen_t address(sockaddr_storage& to, int family, const char* text, uint16_t port) {
    to.ss_family = static_cast<sa_family_t>(family);
    if (family == AF_INET6) {
      auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
      v6.sin6_port = htons(port);
      if (text) inet_pton(AF_INET6, text, &v6.sin6_addr);
      return sizeof v6;
    }
    auto& v4 = reinterpret_cast<sockaddr_in&>(to);
    v4.sin_port = htons(port);
    if (text) inet_pton(AF_INET, text, &v4.sin_addr);
    return sizeof v4;
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // Everything that arrives without waiting; closed() tells whether the server closed.
  std::string take() {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) break;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        reset_ = n < 0 && errno == ECONNRESET;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
    }
    received_ += bytes;
    return bytes;
  }

  // Waits until the deadline for the next bytes and takes one piece of them (so a server that
  // never stops sending cannot hold the caller); false when none came or the server closed.
  bool receive_some(std::chrono::steady_clock::time_point deadline) {
    char buffer[65536];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || closed_) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        reset_ = n < 0 && errno == ECONNRESET;
        return false;
      }
      received_.append(buffer, static_cast<size_t>(n));
      return true;
    }
  }

  // Receives until size bytes have come in all, the server closed or the deadline passed;
  // whether size bytes came.
  bool receive_until(size_t size, std::chrono::steady_clock::time_point deadline) {
    while (received_.size() < size && receive_some(deadline)) {
    }
    return received_.size() >= size;
  }

  // The next HTTP answer on a kept-alive connection, after the first `used` bytes received (which
  // it moves past the answer): its status and its body (of its Content-Length); 0 when no whole
  // answer came before the deadline.
  int next_http_answer(size_t& used, std::string& body,
                       std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const std::string_view rest = std::string_view(received_).substr(used);
      const size_t head_end = rest.find("\r\n\r\n");
      const size_t length_at = rest.find("Content-Length: ");
      if (head_end != std::string_view::npos && length_at < head_end && rest.size() > 12) {
        const size_t length = std::strtoul(rest.data() + length_at + 16, nullptr, 10);
        if (rest.size() >= head_end + 4 + length) {
          body = std::string(rest.substr(head_end + 4, length));
          used += head_end + 4 + length;
          return std::atoi(std::string(rest.substr(9, 3)).c_str());
        }
      }
      if (!receive_some(deadline)) return 0;
    }
  }

  // Tells the server nothing more comes, keeping the way back open.
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  // The server closed with a reset rather than an orderly end.
  bool reset() const { return reset_; }

 private:
  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
  bool reset_ = false;
};

}  // namespace qv::test
