#include "tests/agent/hostile/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace qv::test {

std::string RawReply::header(const std::string& name) const {
  const std::string text = head();
  for (size_t at = text.find("\r\n"); at != std::string::npos && at + 2 < text.size();) {
    at += 2;
    const size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos &&
        std::equal(name.begin(), name.end(), line.begin(), line.begin() + colon,
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }) &&
        colon == name.size()) {
      return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = end;
  }
  return {};
}

RawReply raw_exchange(int port, const std::string& host, const std::string& target,
                      std::chrono::milliseconds budget, size_t max_bytes,
                      const std::string& method, const std::string& body) {
  using Clock = std::chrono::steady_clock;
  RawReply reply;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return reply;
  }
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!body.empty()) {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const Clock::time_point start = Clock::now();
  const Clock::time_point until = start + budget;
  char piece[65536];
  while (reply.bytes.size() < max_bytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = recv(fd, piece, sizeof piece, 0);
    if (got <= 0) {
      reply.closed = true;
      break;
    }
    if (reply.bytes.empty()) {
      reply.first_byte_after =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
    reply.bytes.append(piece, static_cast<size_t>(got));
  }
  close(fd);
  return reply;
}

}  // namespace qv::test
