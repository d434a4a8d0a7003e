// The central server's reading of HTTP request heads on its versions port, fed in pieces as a
// connection delivers them, with pipelined requests one after the other; each read target then
// goes through the versions request reader.
//
// Input: the bytes of one connection; each 0x1E ends a piece.
#include "fuzz/support/fuzz_input.h"
#include "central/protocol/http_request.h"
#include "central/protocol/versions_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLargest = 16 * 1024;
  std::string received;
  size_t searched = 0;
  for (std::string_view piece : qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size))) {
    received.append(piece);
    for (;;) {
      const qv::central::HttpRequestHead head =
          qv::central::read_request_head(received, kLargest, searched);
      if (head.state == qv::central::HttpRequestHead::kIncomplete) {
        QV_FUZZ_CHECK(received.size() < kLargest);
        searched = received.size();
        break;
      }
      if (head.state != qv::central::HttpRequestHead::kRead) return 0;
      QV_FUZZ_CHECK(head.length > 0 && head.length <= received.size() && head.length <= kLargest);
      QV_FUZZ_CHECK(head.target.starts_with('/'));
      qv::central::read_versions_request(head.target);
      received.erase(0, head.length);
      searched = 0;
    }
  }
  return 0;
}
