#include "outside/converter/media_address.h"

#include <charconv>
#include <cstdint>

#include "platform/hostmap/hostmap.h"

namespace qv::converter {
namespace {

constexpr std::string_view kScheme = "http://";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

RoutedAddress route_media_address(std::string_view address) {
  RoutedAddress kept{std::string(address), {}};
  if (!starts_with_ignoring_case(address, kScheme)) return kept;
  const std::string_view rest = address.substr(kScheme.size());
  const size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.empty() || authority.find('@') != std::string_view::npos ||
      authority.front() == '[') {
    return kept;
  }
  std::string_view host = authority;
  uint16_t port = 80;
  if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    const std::string_view digits = authority.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || host.empty()) return kept;
  }
  const hostmap::Endpoint target = hostmap::route(host, port);
  if (target.host == host && target.port == port) return kept;
  RoutedAddress routed;
  routed.url = std::string(kScheme) + target.host + ":" + std::to_string(target.port) +
               (tail.empty() || tail.front() != '/' ? "/" : "") + std::string(tail);
  routed.host_header = "Host: " + std::string(authority);
  return routed;
}

}  // namespace qv::converter
