// The desktop program's text coding: names from Last.fm replies decoded as XML text, and query
// values for Last.fm, the central server and outside sites encoded.
#include "fuzz/support/fuzz_input.h"
#include "ui/core/text/percent_coding.h"
#include "ui/core/text/xml_text.h"

namespace {

bool plain_ascii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 128) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = qv::fuzz::bytes_of(data, size);
  for (const std::u16string& text : {qv::fuzz::page_text(bytes), qv::fuzz::code_units(bytes)}) {
    // A reference is never longer than what it stands for.
    QV_FUZZ_CHECK(qv::ui::decode_xml_text(text).size() <= text.size());
    QV_FUZZ_CHECK(plain_ascii(qv::ui::encode_query_value(text)));
    QV_FUZZ_CHECK(plain_ascii(qv::ui::encode_component(text)));
    qv::ui::encode_central_value(text);
  }
  return 0;
}
