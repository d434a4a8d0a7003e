// A plain TCP client on 127.0.0.1 for tests that speak to a server byte by byte: it sends bytes
// as they are and tells what came back, and whether the server closed the connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::test {

class RawClient {
 public:
  // source: the loop-back address to connect from ("127.0.0.7"), as another machine would;
  // server: the loop-back address to connect to.
  explicit RawClient(uint16_t port, const char* source = nullptr,
                     const char* server = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source, &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, server, &address.sin_addr);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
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

  // Tells the server nothing more comes, keeping the way back open.
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  std::string received_;
  bool closed_ = false;
};

}  // namespace qv::test
