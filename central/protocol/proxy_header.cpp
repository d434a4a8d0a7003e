/*
 * Reads a PROXY protocol version 1 header from the bytes a connection has sent so far. It answers
 * in one of three ways: incomplete while the bytes can still become a header, bad once they
 * cannot, or read with the client's address and the header's length. It checks the signature
 * first, then finds the line end within the longest allowed header, splits the line at single
 * spaces, and checks the protocol, both addresses and both ports.
 */
#include "central/protocol/proxy_header.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

namespace qv::central {
namespace {

// Splits at each single space, so doubled spaces give an empty word and fail the count of five
// later; a trailing space adds no empty word.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    out.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return out;
}

bool is_port(std::string_view text) {
  // Rejects leading zeros ("0" alone passes) and more than five digits, so stoul never sees
  // anything longer than "99999".
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  return std::stoul(std::string(text)) <= 65535;
}

bool is_address(int family, std::string_view text) {
  // Text of 46 characters or more is turned away before it is copied for inet_pton.
  if (text.empty() || text.size() >= 46) return false;
  unsigned char bytes[16];
  return inet_pton(family, std::string(text).c_str(), bytes) == 1;
}

ProxyHeader bad() {
  return ProxyHeader{ProxyHeader::kBad, {}, 0};
}

}  // namespace

ProxyHeader read_proxy_header(std::string_view received) {
  const std::string_view start = received.substr(0, kProxySignature.size());
  // A partial signature such as "PRO" still matches, so the caller waits for more bytes instead of
  // being told the header is bad.
  if (kProxySignature.substr(0, start.size()) != start) return bad();
  const size_t end = received.substr(0, kLongestProxyHeader).find("\r\n");
  if (end == std::string_view::npos) {
    // Once kLongestProxyHeader bytes have come without a line end, no header is possible.
    return received.size() >= kLongestProxyHeader ? bad() : ProxyHeader{};
  }
  const std::string_view line =
      received.substr(kProxySignature.size(), end - kProxySignature.size());
  const std::vector<std::string_view> parts = words(line);
  // "PROXY \r\n" leaves an empty line and no words.
  if (parts.empty()) return bad();
  // Whatever follows UNKNOWN is ignored, and the source stays empty.
  if (parts[0] == "UNKNOWN") return ProxyHeader{ProxyHeader::kRead, {}, end + 2};
  if (parts.size() != 5 || (parts[0] != "TCP4" && parts[0] != "TCP6")) return bad();
  const int family = parts[0] == "TCP4" ? AF_INET : AF_INET6;
  if (!is_address(family, parts[1]) || !is_address(family, parts[2]) || !is_port(parts[3]) ||
      !is_port(parts[4])) {
    return bad();
  }
  // The length counts the "\r\n", so the caller skips end + 2 bytes to reach what the client sent.
  return ProxyHeader{ProxyHeader::kRead, std::string(parts[1]), end + 2};
}

}  // namespace qv::central
