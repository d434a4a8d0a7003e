/*
 * Fetches a cover over a qinet session and decodes it into a shared RGBA image. The announced
 * Content-Length is checked first. The body is then read under the same byte limit, and
 * decode_image turns it into pixels. Any failure along the way gives a null image.
 */
#include "ui/core/lastfm/cover_loader.h"

#include <cstdlib>
#include <span>
#include <string>

#include "common/download.h"
#include "common/markers.h"
#include "platform/text/lowercase.h"
#include "ui/core/lastfm/image_decode.h"

namespace qv::ui {
namespace {

// The Content-Length the response announces (counted up to just past max_bytes), or -1.
long long announced_length(qinet* request, intptr_t max_bytes) {
  // Headers arrive as UTF-16, so the byte count comes back halved into characters below.
  char16_t headers[8192];
  uint32_t bytes = sizeof headers;
  if (!qinet_raw_headers(request, headers, &bytes)) return -1;
  const std::u16string lower = text::to_lower(std::u16string_view(headers, bytes / 2));
  const size_t at = lower.find(u"\r\ncontent-length:");
  if (at == std::u16string::npos) return -1;
  long long length = 0;
  // 17 is the length of "\r\ncontent-length:", which puts i just past the colon.
  size_t i = at + 17;
  while (i < lower.size() && lower[i] == u' ') ++i;
  if (i >= lower.size() || lower[i] < u'0' || lower[i] > u'9') return -1;
  // Digits stop being added once length exceeds max_bytes, so a huge number cannot overflow; the
  // value then sits just above the limit and the caller refuses it.
  for (; i < lower.size() && lower[i] >= u'0' && lower[i] <= u'9' && length <= max_bytes; ++i) {
    length = length * 10 + (lower[i] - u'0');
  }
  return length;
}

}  // namespace

RowImage load_cover(qinet* session, std::u16string_view address, intptr_t max_bytes) {
  if (!session || address.empty()) return nullptr;
  const std::u16string url(address);
  qinet* request = qinet_open_url(session, url.c_str(), QINET_RELOAD);
  if (!request) return nullptr;
  RowImage image;
  // A missing or unreadable length gives -1, which passes, leaving the limit to the read itself.
  if (announced_length(request, max_bytes) <= max_bytes) {
    DownloadRecord record = new_download_record();
    read_into_record(
        record,
        [request](void* buffer, uint32_t size, uint32_t* got) {
          return qinet_read(request, buffer, size, got);
        },
        true, max_bytes);
    // An empty body is not decoded.
    if (record.length >= 1) {
      if (auto decoded = decode_image(std::span<const uint8_t>(
              static_cast<const uint8_t*>(record.block), static_cast<size_t>(record.length)))) {
        image = std::make_shared<const RgbaImage>(std::move(*decoded));
      }
    }
    // The record is freed whether or not decoding worked; the decoded image holds its own pixel
    // vector.
    free_download_record(record);
  }
  qinet_close(request);
  return image;
}

}  // namespace qv::ui
