// The central server's reading of a versions request target ("/?getversions=N&artist=A&
// title=T&key=K"): the fields found from both ends, their percent escapes, the signature check,
// and the reply made for versions named like the request, read back as the desktop program
// reads it: a title without control characters comes back as it was.
#include "central/protocol/versions_request.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/text/controls.h"
#include "ui/core/songs/central_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<qv::central::VersionsRequest> request =
      qv::central::read_versions_request(qv::fuzz::bytes_of(data, size));
  if (!request) return 0;
  qv::central::signature_matches(*request);
  const std::vector<qv::central::Version> versions{{request->title, request->artist, 200}};
  const std::u16string reply = qv::central::versions_reply(versions);
  QV_FUZZ_CHECK(qv::text::to_utf16le(reply).size() == reply.size() * 2);
  const std::vector<qv::central::Version> page{
      {request->title, u"http://www.osprel.example/watch/a/?b=1&c=+%", 200}};
  const std::vector<qv::ui::Version> back =
      qv::ui::read_versions_reply(qv::central::versions_reply(page));
  QV_FUZZ_CHECK(back.size() == 1 && back[0].address == page[0].page_url);
  QV_FUZZ_CHECK(qv::text::has_control(request->title) || back[0].title == request->title);
  return 0;
}
