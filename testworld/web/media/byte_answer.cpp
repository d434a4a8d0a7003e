/*
 * Turns a file or an in-memory string into an httplib response that honours Range. settle_ranges
 * reduces the parsed ranges to one clipped span, or reports that none can be satisfied. Both
 * answer functions then either write a 416 through unsatisfiable or hand the content to
 * cpp-httplib, which cuts out the span itself. answer_file streams from an open descriptor instead
 * of loading the whole file.
 */
#include "testworld/web/media/byte_answer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace qv::web::media {
namespace {

// The body is empty and Content-Range carries the total size, so a client can retry with a range
// that fits.
void unsatisfiable(httplib::Response& res, std::uint64_t size, const std::string& content_type) {
  res.status = 416;
  res.set_header("Content-Range", "bytes */" + std::to_string(size));
  res.set_content("", content_type);
}

}  // namespace

bool settle_ranges(const httplib::Request& req, std::uint64_t size) {
  // The request is the server's own object, handed to the handler as const only by convention
  // of the handler signature; the ranges are the one part of it that the answer depends on.
  httplib::Ranges& ranges = const_cast<httplib::Request&>(req).ranges;
  if (ranges.empty()) return true;
  const auto n = static_cast<ssize_t>(size);
  ssize_t first = -1, last = -1;
  // Example for size 100: "-30" gives 70-99, "90-200" gives 90-99, and "150-" is dropped; adding
  // "0-9" makes the merged span 0-99.
  for (const auto& [from, to] : ranges) {
    ssize_t a, b;
    if (from < 0) {  // "-N": the last N bytes
      if (to == 0) continue;
      a = to < 0 ? 0 : std::max<ssize_t>(0, n - to);
      b = n - 1;
    } else {
      a = from;
      b = to < 0 || to >= n ? n - 1 : to;
    }
    // Any range with no byte inside the content is skipped; if every range is skipped, first stays
    // -1 and the caller answers 416.
    if (a >= n || a > b) continue;
    first = first < 0 ? a : std::min(first, a);
    last = std::max(last, b);
  }
  if (first < 0) {
    ranges.clear();
    return false;
  }
  ranges = {{first, last}};
  return true;
}

bool answer_file(const httplib::Request& req, httplib::Response& res, const std::string& path,
                 const std::string& content_type) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (!settle_ranges(req, size)) {
    close(fd);
    unsatisfiable(res, size, content_type);
    return true;
  }
  // The provider outlives this call, so the descriptor is closed only when the last copy of the
  // lambda is destroyed.
  auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
    close(*f);
    delete f;
  });
  res.set_content_provider(
      size, content_type, [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        std::vector<char> buffer(std::min<std::size_t>(length, 64 * 1024));
        // pread reads at the requested offset, so chunks need no shared file position; a failed or
        // empty read ends the transfer.
        const ssize_t got = pread(*file, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got <= 0) return false;
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
  return true;
}

void answer_bytes(const httplib::Request& req, httplib::Response& res, std::string bytes,
                  const std::string& content_type) {
  if (!settle_ranges(req, bytes.size())) {
    unsatisfiable(res, bytes.size(), content_type);
    return;
  }
  res.set_content(std::move(bytes), content_type);
}

}  // namespace qv::web::media
