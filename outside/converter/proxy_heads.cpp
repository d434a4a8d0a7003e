/*
 * Parses and rewrites the HTTP heads the proxy sees. forward_of turns an absolute-form request
 * into the origin-form one sent on, dropping hop headers. answer_allowed checks an answer's status
 * and every redirect target, and with_plain_locations turns https Locations into the plain form
 * made by plain_address. The parsing helpers split heads at CR LF only and never own text: they
 * return views into the head they are given.
 */
#include "outside/converter/proxy_heads.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/address/outside_address.h"
#include "platform/text/ascii.h"
#include "platform/text/controls.h"

namespace qv::converter {
namespace {

// Header lines that belong to the hop to the proxy, not to the request.
constexpr std::string_view kHopHeaders[] = {"Connection",          "Proxy-Connection", "Keep-Alive",
                                            "Proxy-Authorization", "Upgrade",          "TE"};

// Only spaces and tabs are removed, the whitespace allowed around header names and values.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The head's first line and its header lines, parted at CR LF.
std::vector<std::string_view> lines_of(std::string_view head) {
  // Always yields at least one line, so callers may read lines[0]: "" gives {""}, "A\r\nB" gives
  // {"A", "B"}, "A\r\n" gives {"A", ""}.
  std::vector<std::string_view> lines;
  for (;;) {
    const size_t end = head.find("\r\n");
    lines.push_back(head.substr(0, end));
    if (end == std::string_view::npos) return lines;
    head.remove_prefix(end + 2);
  }
}

// Whether a reference starts with a scheme ("file:", "data:", "http:"): letters, digits, "+",
// "-" or "." after a letter, up to a ":" that comes before any "/", "?" or "#".
bool has_scheme(std::string_view reference) {
  // "file:x" has a scheme. "/a:b" does not (a "/" comes before the colon), nor does "1a:b" (it
  // starts with a digit), nor ":x".
  const size_t colon = reference.find(':');
  if (colon == 0 || colon == std::string_view::npos || reference.find_first_of("/?#") < colon ||
      !std::isalpha(static_cast<unsigned char>(reference[0]))) {
    return false;
  }
  return std::all_of(
      reference.begin(), reference.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      });
}

bool location_allowed(std::string_view location) {
  if (text::has_control(location)) return false;
  if (location.starts_with("//"))
    return address::is_outside_web_address("http:" + std::string(location));
  if (has_scheme(location)) return address::is_outside_web_address(location);
  return true;  // a path on the same host
}

}  // namespace

std::optional<Forward> forward_of(std::string_view head) {
  const std::vector<std::string_view> lines = lines_of(head);
  const std::string_view line = lines[0];
  const size_t space1 = line.find(' ');
  const size_t space2 = line.rfind(' ');
  // The method ends at the first space and the target at the last, so a line with one space (no
  // version) is refused. The version is not kept: the head sent on always says HTTP/1.1.
  if (space1 == std::string_view::npos || space2 <= space1) return std::nullopt;
  const std::string_view method = line.substr(0, space1);
  const std::string_view target = line.substr(space1 + 1, space2 - space1 - 1);
  const auto web = address::parse_web_address(target);
  // https is refused because ffprobe is given https origins as plain http; CONNECT would ask for a
  // raw tunnel.
  if (!web || web->https || method.empty() || method == "CONNECT" || text::has_control(method)) {
    return std::nullopt;
  }
  const std::string_view after_scheme = target.substr(target.find("//") + 2);
  const size_t path_at = after_scheme.find_first_of("/?#");
  std::string path(path_at == std::string_view::npos ? "/" : after_scheme.substr(path_at));
  path = path.substr(0, path.find('#'));
  if (path.empty() || path.front() != '/') path.insert(0, "/");

  Forward forward{web->host, web->port, std::string(method) + " " + path + " HTTP/1.1\r\n"};
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view header = lines[i];
    if (header.empty()) continue;
    // A line without a colon is taken whole as its name.
    const std::string_view name = trimmed(header.substr(0, header.find(':')));
    if (std::any_of(std::begin(kHopHeaders), std::end(kHopHeaders), [name](std::string_view hop) {
          return text::equals_ignoring_case(name, hop);
        })) {
      continue;
    }
    forward.head.append(header).append("\r\n");
  }
  // Any Connection header of the asker's was dropped above, so the host gets only this one and
  // ends its connection after the answer, which lets relay finish at the end of the stream.
  forward.head += "Connection: close\r\n\r\n";
  return forward;
}

bool answer_allowed(std::string_view head) {
  const std::vector<std::string_view> lines = lines_of(head);
  const std::string_view status_line = lines[0];
  const size_t space = status_line.find(' ');
  // The kind is the first character after the first space: "HTTP/1.1 302 Found" gives '3'. A
  // status line without one gives '\0' and is let through as not a redirect.
  const char kind = space == std::string_view::npos || space + 1 >= status_line.size()
                        ? '\0'
                        : status_line[space + 1];
  if (kind == '1') return false;
  if (kind != '3') return true;
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos ||
        !text::equals_ignoring_case(trimmed(lines[i].substr(0, colon)), "Location")) {
      continue;
    }
    // Every Location is checked and one bad one refuses the answer; a redirect with no Location
    // passes.
    if (!location_allowed(trimmed(lines[i].substr(colon + 1)))) return false;
  }
  return true;
}

std::optional<std::string> plain_address(std::string_view address, Origin* origin) {
  const auto web = address::parse_web_address(address);
  if (!web || !web->https) return std::nullopt;
  const std::string_view rest = address.substr(address.find("//") + 2);
  const size_t tail = rest.find_first_of("/?#");
  // Only an IPv6 address contains ':' here, and it needs brackets again in the address.
  const bool ipv6 = web->host.find(':') != std::string::npos;
  std::string plain =
      "http://" + (ipv6 ? "[" + web->host + "]" : web->host) + ":" + std::to_string(web->port);
  if (tail != std::string_view::npos) plain.append(rest.substr(tail));
  if (origin) *origin = {web->host, web->port};
  return plain;
}

std::string with_plain_locations(std::string_view head, std::vector<Origin>& tls_origins) {
  std::string out;
  const std::vector<std::string_view> lines = lines_of(head);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines are joined with CR LF and the head gets no trailing one, matching the view it was
    // given.
    if (i > 0) out += "\r\n";
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    Origin origin;
    // The status line is never rewritten. A rewritten Location is written with the header name
    // "Location: "; other Locations are kept verbatim.
    if (i > 0 && colon != std::string_view::npos &&
        text::equals_ignoring_case(trimmed(line.substr(0, colon)), "Location")) {
      if (const auto plain = plain_address(trimmed(line.substr(colon + 1)), &origin)) {
        out += "Location: " + *plain;
        tls_origins.push_back(origin);
        continue;
      }
    }
    out.append(line);
  }
  return out;
}

}  // namespace qv::converter
