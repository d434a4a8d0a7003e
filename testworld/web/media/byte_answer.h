// Answers with bytes (a file or a text) honouring HEAD and Range requests: 206 with
// Content-Range for the range asked for, 416 with "Content-Range: bytes */<size>" when it lies
// past the end.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <string>

namespace qv::web::media {

// Settles the request's byte ranges against the size, for cpp-httplib to apply: each range
// clipped to the content, unsatisfiable ones dropped, several merged into the one span that
// covers them. cpp-httplib (0.11) applies the ranges as parsed and so answers a range that ends
// or starts past the content with wrong lengths and Content-Range, and several ranges with a
// wrong total in each part. False when no range is satisfiable; the ranges are then cleared.
bool settle_ranges(const httplib::Request& req, std::uint64_t size);

// The file's bytes from disk, read as they are sent. False when it cannot be opened.
bool answer_file(const httplib::Request& req, httplib::Response& res, const std::string& path,
                 const std::string& content_type);

void answer_bytes(const httplib::Request& req, httplib::Response& res, std::string bytes,
                  const std::string& content_type);

}  // namespace qv::web::media
