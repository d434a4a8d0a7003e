/*
 * Builds one HTTP request by hand, sends it through RawClient, and keeps reading until the server
 * closes, the time budget passes or max_bytes have arrived. RawReply::header then searches the
 * captured head line by line for a named header.
 */
#include "tests/agent/hostile/raw_client.h"

#include <algorithm>
#include <cctype>

#include "tests/support/raw_client.h"

namespace qv::test {

std::string RawReply::header(const std::string& name) const {
  const std::string text = head();
  // The search starts at the first CRLF, so the status line is skipped. It stops at the last CRLF
  // of the head, because the blank line before it has no colon and ends the search.
  for (size_t at = text.find("\r\n"); at != std::string::npos && at + 2 < text.size();) {
    at += 2;
    const size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    const size_t colon = line.find(':');
    // The name is compared without regard to case, so "content-length" matches "Content-Length:
    // 12".
    if (colon != std::string::npos &&
        std::equal(name.begin(), name.end(), line.begin(), line.begin() + colon,
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); }) &&
        colon == name.size()) {
      // Spaces after the colon are dropped, so "Content-Length: 12" gives "12".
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
  RawClient client(static_cast<uint16_t>(port));
  if (!client.connected()) return reply;
  // Only a Host header is sent; the form content type and length are added only when there is a
  // body.
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!body.empty()) {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;
  client.send(request);
  const Clock::time_point start = Clock::now();
  // The size limit is checked before each read, so the last read can carry the reply past
  // max_bytes. The deadline start + budget is fixed for the whole loop.
  while (client.received().size() < max_bytes && client.receive_some(start + budget)) {
    // This is set only after the first read that succeeds, so it stays at -1 when nothing arrived.
    if (reply.first_byte_after.count() < 0) {
      reply.first_byte_after =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
  }
  reply.bytes = client.received();
  reply.closed = client.closed();
  return reply;
}

}  // namespace qv::test
