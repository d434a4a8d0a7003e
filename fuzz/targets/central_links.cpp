// The central server's link reader: what agents send on their links, in whatever pieces the
// connection delivers it, put together into "INFO 1.0" and "SONG 1.0" messages and read.
//
// Input: the bytes of one connection; each 0x1E ends a piece (and is not itself sent).
#include "fuzz/support/fuzz_input.h"
#include "outside/central/link_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::central::LinkReader reader;
  for (std::string_view piece : qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size))) {
    for (const qv::central::LinkMessage& message : reader.add(piece)) {
      if (message.song) {
        for (const qv::central::Version& version : message.song->versions) {
          QV_FUZZ_CHECK(!version.page_url.empty());
        }
      }
    }
  }
  return 0;
}
