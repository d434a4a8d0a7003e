// The byte encodings at the system's edges: UTF-8 from the web (malformed, overlong, surrogate
// and truncated sequences) and back, and the 8-bit code page both ways.
#include "fuzz/support/fuzz_input.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = qv::fuzz::bytes_of(data, size);
  const std::u16string text = qv::text::utf8_to_utf16(bytes);
  // Decoding never makes more code units than there were bytes.
  QV_FUZZ_CHECK(text.size() <= bytes.size());
  // Whatever the decoder made encodes and decodes to itself.
  const std::string utf8 = qv::text::utf16_to_utf8(text);
  QV_FUZZ_CHECK(qv::text::utf8_to_utf16(utf8) == text);

  const std::u16string units = qv::fuzz::code_units(bytes);
  const std::string encoded = qv::text::utf16_to_utf8(units);
  qv::text::utf8_to_utf16(encoded);
  qv::text::to_lower(units);
  // The 8-bit code page keeps every byte.
  QV_FUZZ_CHECK(qv::text::to_ansi(qv::text::from_ansi(bytes)) == bytes);
  QV_FUZZ_CHECK(qv::text::to_ansi(units).size() == units.size());
  return 0;
}
