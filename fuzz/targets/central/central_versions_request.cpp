// The central server's reading of a versions request target ("/?getversions=N&artist=A&
// title=T&key=K"): the fields found from both ends, their percent escapes, the signature check,
// and the reply made for versions named like the request.
#include "fuzz/support/fuzz_input.h"
#include "central/protocol/versions_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<qv::central::VersionsRequest> request =
      qv::central::read_versions_request(qv::fuzz::bytes_of(data, size));
  if (!request) return 0;
  qv::central::signature_matches(*request);
  const std::vector<qv::central::Version> versions{{request->title, request->artist, 200}};
  const std::u16string reply = qv::central::versions_reply(versions);
  QV_FUZZ_CHECK(qv::text::to_utf16le(reply).size() == reply.size() * 2);
  return 0;
}
