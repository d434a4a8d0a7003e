// HTML entity and percent decoding of scraped text: the full form of the agent and the desktop
// program, both lists of the plug-ins with and without the percent pass, and each pass alone.
#include "common/html_decode.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = qv::fuzz::page_text(qv::fuzz::bytes_of(data, size));
  // Every decoding only ever shortens a text.
  QV_FUZZ_CHECK(qv::ReplaceHTMLStrings(text).size() <= text.size());
  QV_FUZZ_CHECK(qv::decode_html(text, qv::kShortReferences, false).size() <= text.size());
  QV_FUZZ_CHECK(qv::decode_html(text, qv::kExtendedReferences, true).size() <= text.size());
  QV_FUZZ_CHECK(qv::percent_decode(text).size() <= text.size());
  QV_FUZZ_CHECK(qv::decode_numeric_references(text).size() <= text.size());
  return 0;
}
