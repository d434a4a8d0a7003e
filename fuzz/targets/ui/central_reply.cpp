// The desktop program's reading of the central server's versions reply: UTF-16 little-endian
// bytes, objects with percent-encoded "title", "url" and "duration" values.
#include "fuzz/support/fuzz_input.h"
#include "platform/text/encoding.h"
#include "ui/core/songs/central_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string reply = qv::text::from_utf16le(qv::fuzz::bytes_of(data, size));
  QV_FUZZ_CHECK(reply.size() == size / 2);
  for (const qv::ui::Version& version : qv::ui::read_versions_reply(reply)) {
    QV_FUZZ_CHECK(!version.address.empty());
  }
  return 0;
}
