// The head of an HTTP/1.x request as a client sends it to the versions port: the request line
// and the header lines up to the empty line. Only what the server needs is kept: the method, the
// target, whether the connection stays open after the answer, and whether a body follows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::central {

struct HttpRequestHead {
  enum State { kIncomplete, kBad, kTooLarge, kRead } state = kIncomplete;
  std::string method;
  std::string target;
  bool keep_alive = false;  // HTTP/1.1 unless "Connection: close"; HTTP/1.0 only when asked
  bool has_body = false;    // a Content-Length above 0 or a Transfer-Encoding
  size_t length = 0;        // bytes of the head, its empty line included
};

// Reads the request head at the start of what a connection has sent so far; a head that has
// not ended within largest bytes is kTooLarge. searched: how much of received an earlier call
// found incomplete (the search for the end goes on from there).
HttpRequestHead read_request_head(std::string_view received, size_t largest, size_t searched = 0);

// "HTTP/1.1 <status> <reason>" with the body's length and type, and whether the connection
// stays open, then the body.
std::string http_response(int status, std::string_view content_type, std::string_view body,
                          bool keep_alive);

}  // namespace qv::central
