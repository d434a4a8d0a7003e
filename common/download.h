// Download of a URL into a growing memory block.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/inet/qinet.h"

namespace qv {

// Filled by a download. The block is always two bytes longer than capacity; the caller owns it
// (malloc/realloc/free) and sets length to -1 before the call.
struct DownloadRecord {
  void* block;
  intptr_t length;    // bytes received; -1 a read failed; -2 the URL could not be opened
  intptr_t capacity;  // usable size of the block in bytes
};

inline constexpr intptr_t kReadFailed = -1;
inline constexpr intptr_t kOpenFailed = -2;
// The size callers start with: a zero-filled block of kInitialCapacity + 2 bytes.
inline constexpr intptr_t kInitialCapacity = 65000;
// No page of any site comes near this size; a body that grows beyond it (a page that never
// ends) is not read on: the read fails.
inline constexpr intptr_t kLargestBody = 2 * 1024 * 1024;

// Reads up to size bytes; false on failure, got = 0 at the end of the body.
using ReadFn = std::function<bool(void* buffer, uint32_t size, uint32_t* got)>;

// Reads a body into the record in 1000-byte pieces with a 1 ms pause between them. Before each
// read, a block that cannot take 1000 more bytes grows to length + 1000 (+2), zero-filled. The
// end of the body writes a 16-bit zero after it unless terminate is false. A failed read, a
// block that cannot grow, or a body larger than largest sets length to -1. Returns length.
intptr_t read_into_record(DownloadRecord& record, const ReadFn& read, bool terminate = true,
                          intptr_t largest = kLargestBody);

// Opens url on the session with the given flags and reads its body into the record. Without a
// session the record stays as it is; an open failure sets length to -2.
intptr_t download_to_memory(qinet* session, std::u16string_view url, DownloadRecord& record,
                            uint32_t flags = QINET_RELOAD);

// A record with a fresh zero-filled block of kInitialCapacity (+2) bytes and length -1.
DownloadRecord new_download_record();
void free_download_record(DownloadRecord& record);

}  // namespace qv
