// One HTTP exchange with the hostile web as raw bytes: what arrives within a time budget, and
// whether the server closed the connection.
#pragma once

#include <chrono>
#include <string>

namespace qv::test {

struct RawReply {
  std::string bytes;
  bool closed = false;
  std::chrono::milliseconds first_byte_after{-1};  // -1: nothing came

  std::string head() const { return bytes.substr(0, bytes.find("\r\n\r\n") + 4); }
  std::string body() const {
    const size_t end = bytes.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 4);
  }
  // The value of a header of the head; empty when there is none.
  std::string header(const std::string& name) const;
};

// Sends "METHOD target HTTP/1.1" with the Host header (and the body) to 127.0.0.1:port and
// collects the reply until the server closes, budget passes or max_bytes have come.
RawReply raw_exchange(int port, const std::string& host, const std::string& target,
                      std::chrono::milliseconds budget, size_t max_bytes = 64 * 1024 * 1024,
                      const std::string& method = "GET", const std::string& body = "");

}  // namespace qv::test
