// The redirect probe: the percent decoding of the address, and the Location header read out of
// whatever status line and header lines a site answers with. Input: the address, 0x1E, then
// the answer (its status line and headers, as "HTTP/..." up to an empty line).
#include "common/redirect_probe.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/stand_in_web.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  const std::u16string url = qv::fuzz::page_text(parts[0]);
  qv::fuzz::serve({parts.begin() + 1, parts.end()});
  qv::probe_redirect(qv::fuzz::session(), url);
  qv::fuzz::serve({});
  return 0;
}
