/*
 * Parses an HTTP/1.x request head from a connection's buffered bytes and formats responses.
 * read_request_head first finds the blank line that ends the head, accepting CR LF or a bare LF.
 * It then splits the request line into method, target and version, and scans the header lines for
 * Connection, Content-Length and Transfer-Encoding. A malformed line yields kBad, and a head that
 * has not ended yields kIncomplete, or kTooLarge once past the limit. http_response builds the
 * reply with a status line, Content-Length and Connection.
 */
#include "central/protocol/http_request.h"

#include <algorithm>

namespace qv::central {
namespace {

// ASCII only: bytes outside A to Z, including UTF-8, stay as they are.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Strips spaces and tabs, the whitespace allowed around a header value.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Line feeds never reach here, since lines are split at them and a trailing CR is removed. So a CR
// left inside a line, any other byte below 32 except tab, or DEL makes the line bad.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 32 && c != '\t') || u == 127;
  });
}

// Whether the comma-separated list holds the token (letter case aside).
bool lists(std::string_view list, std::string_view token) {
  // Only the list is lowered, so the token must be given in lower case; for example, "Keep-Alive,
  // Upgrade" lists "keep-alive".
  const std::string lower = lowered(list);
  std::string_view rest = lower;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (trimmed(rest.substr(0, comma)) == token) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

HttpRequestHead bad() {
  HttpRequestHead head;
  head.state = HttpRequestHead::kBad;
  return head;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      // Any status not listed still gets a reason phrase, so the status line keeps all three
      // parts.
      return "Error";
  }
}

}  // namespace

HttpRequestHead read_request_head(std::string_view received, size_t largest, size_t searched) {
  // The head ends with an empty line; lines end with CR LF or a lone LF.
  size_t end = std::string_view::npos;
  size_t length = 0;
  // Backing up three bytes lets the search find a terminator that began before searched, up to the
  // three bytes of LF CR LF. Example: in "GET / HTTP/1.1\r\n\r\n" the LF at 15 is followed by CR
  // LF, so end is 15 and length is 18.
  for (size_t at = received.find('\n', searched > 3 ? searched - 3 : 0);
       at != std::string_view::npos; at = received.find('\n', at + 1)) {
    if (at + 1 < received.size() && received[at + 1] == '\n') {
      end = at;
      length = at + 2;
      break;
    }
    if (at + 2 < received.size() && received[at + 1] == '\r' && received[at + 2] == '\n') {
      end = at;
      length = at + 3;
      break;
    }
  }
  if (end == std::string_view::npos || length > largest) {
    HttpRequestHead head;
    // Without an end, the result is kTooLarge only once received has reached largest; before that
    // it stays kIncomplete to wait for more bytes. An end found past largest is also kTooLarge.
    if (received.size() >= largest || length > largest) head.state = HttpRequestHead::kTooLarge;
    return head;
  }
  // Keeping the LF at end lets next_line find an LF after every line, including the last header.
  std::string_view rest = received.substr(0, end + 1);
  auto next_line = [&rest]() {
    const size_t at = rest.find('\n');
    std::string_view line = rest.substr(0, at);
    rest.remove_prefix(at + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  const std::string_view request_line = next_line();
  if (has_control(request_line)) return bad();
  const size_t first = request_line.find(' ');
  // The target is whatever lies between the first and the last space. A line with a single space
  // gives first == second and is bad.
  const size_t second = request_line.rfind(' ');
  if (first == std::string_view::npos || second == first) return bad();
  HttpRequestHead head;
  head.method = std::string(request_line.substr(0, first));
  head.target = std::string(request_line.substr(first + 1, second - first - 1));
  const std::string_view version = request_line.substr(second + 1);
  if (head.method.empty() || !head.target.starts_with('/') ||
      (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return bad();
  }
  head.keep_alive = version == "HTTP/1.1";
  while (!rest.empty()) {
    const std::string_view line = next_line();
    if (has_control(line)) return bad();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return bad();
    const std::string name = lowered(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (name == "connection") {
      // Because the checks run in this order, keep-alive wins when a value lists both. Later
      // Connection lines override earlier ones.
      if (lists(value, "close")) head.keep_alive = false;
      if (lists(value, "keep-alive")) head.keep_alive = true;
    } else if (name == "content-length") {
      // Any character other than '0' means a body. So "0" and "000" mean no body, and an empty
      // value finds nothing either.
      head.has_body = head.has_body || value.find_first_not_of('0') != std::string_view::npos;
    } else if (name == "transfer-encoding") {
      head.has_body = true;
    }
  }
  head.state = HttpRequestHead::kRead;
  head.length = length;
  return head;
}

std::string http_response(int status, std::string_view content_type, std::string_view body,
                          bool keep_alive) {
  // Every response says HTTP/1.1, whatever version the request used.
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  // An empty content type leaves the header out. Content-Length is always sent, and it is 0 for an
  // empty body.
  if (!content_type.empty()) response += "Content-Type: " + std::string(content_type) + "\r\n";
  response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  response += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  response += body;
  return response;
}

}  // namespace qv::central
