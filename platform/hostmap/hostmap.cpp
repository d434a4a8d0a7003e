/*
 * Parses the comma-separated QUAVERLY_CONNECT_TO map and decides where a connection to host:port
 * really goes. parse cuts each item into four fields with take_field, which keeps colons inside
 * brackets so IPv6 literals survive. route walks the entries in order and returns the first that
 * matches, never rerouting a numeric host. The one-argument route reads and parses the variable
 * anew at each call.
 */
#include "platform/hostmap/hostmap.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "platform/text/ascii.h"

namespace qv::hostmap {
namespace {

// Splits off one field up to the next ':' outside brackets.
std::string_view take_field(std::string_view& rest) {
  // A '[' opens and a ']' closes a bracketed span; the scan stops at the first ':' outside one.
  // For "[::1]:80:x:81" the field is "[::1]" and rest becomes "80:x:81".
  size_t i = 0;
  bool in_brackets = false;
  for (; i < rest.size(); ++i) {
    if (rest[i] == '[') in_brackets = true;
    if (rest[i] == ']') in_brackets = false;
    if (rest[i] == ':' && !in_brackets) break;
  }
  std::string_view field = rest.substr(0, i);
  // With no ':' left, the whole rest is the field and rest becomes empty, so later calls give
  // empty fields.
  rest = i < rest.size() ? rest.substr(i + 1) : std::string_view{};
  return field;
}

std::string strip_brackets(std::string_view host) {
  // Brackets go only when both ends carry one: "[::1" is kept as it is.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::string(host);
}

bool parse_port(std::string_view text, uint16_t& port) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, trailing characters as in "80x", and values above 65535.
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

std::vector<Entry> parse(std::string_view map_text) {
  std::vector<Entry> entries;
  while (!map_text.empty()) {
    size_t comma = map_text.find(',');
    std::string_view item = map_text.substr(0, comma);
    map_text = comma == std::string_view::npos ? std::string_view{} : map_text.substr(comma + 1);
    // Fewer than three ':' cannot make four fields, so such an item is skipped; text after the
    // fourth field is ignored.
    if (std::count(item.begin(), item.end(), ':') < 3) continue;
    Entry e;
    std::string_view rest = item;
    e.host = strip_brackets(take_field(rest));
    e.port = std::string(take_field(rest));
    e.connect_host = strip_brackets(take_field(rest));
    e.connect_port = std::string(take_field(rest));
    // The ports are checked here but kept as text, so an empty port can still mean any or keep the
    // original.
    uint16_t unused;
    if (!e.port.empty() && !parse_port(e.port, unused)) continue;
    if (!e.connect_port.empty() && !parse_port(e.connect_port, unused)) continue;
    entries.push_back(std::move(e));
  }
  return entries;
}

bool is_numeric_address(std::string_view host) {
  std::string plain = strip_brackets(host);
  unsigned char buf[16];
  return inet_pton(AF_INET, plain.c_str(), buf) == 1 || inet_pton(AF_INET6, plain.c_str(), buf) == 1;
}

Endpoint route(const std::vector<Entry>& map, std::string_view host, uint16_t port) {
  Endpoint original{strip_brackets(host), port};
  if (is_numeric_address(host)) return original;
  for (const Entry& e : map) {
    if (!e.host.empty() && !text::equals_ignoring_case(e.host, original.host)) continue;
    uint16_t entry_port = 0;
    // An entry with a port matches only that exact port; an empty one matches every port.
    if (!e.port.empty() && (!parse_port(e.port, entry_port) || entry_port != port)) continue;
    Endpoint target = original;
    if (!e.connect_host.empty()) target.host = e.connect_host;
    // On a bad text parse_port writes nothing, so the original port stays.
    if (!e.connect_port.empty()) parse_port(e.connect_port, target.port);
    return target;
  }
  return original;
}

Endpoint route(std::string_view host, uint16_t port) {
  // An unset variable gives an empty map, so the host comes back unchanged except for stripped
  // brackets.
  const char* env = std::getenv("QUAVERLY_CONNECT_TO");
  return route(parse(env ? env : ""), host, port);
}

}  // namespace qv::hostmap
