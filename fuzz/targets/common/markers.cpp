// The text between markers, field splitting, counting, replacing and trimming, with the markers
// and positions taken from the input too: the primitives every scraper stands on.
//
// Input: start marker, end marker, a separator and the text, parted by 0x1E; the first byte of
// the markers part gives the start position and the end skip.
#include "common/markers.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  if (parts.size() < 4) return 0;
  const std::u16string start = qv::fuzz::page_text(parts[0]);
  const std::u16string end = qv::fuzz::page_text(parts[1]);
  const std::u16string separator = qv::fuzz::page_text(parts[2]);
  const std::u16string text = qv::fuzz::page_text(parts[3]);
  const size_t start_pos = parts[0].empty() ? 0 : static_cast<uint8_t>(parts[0][0]) % 64;
  const size_t end_skip = parts[1].empty() ? 0 : static_cast<uint8_t>(parts[1][0]) % 2;

  const std::u16string between = qv::text_between(text, start, end, start_pos, end_skip);
  QV_FUZZ_CHECK(between.size() <= text.size());
  const auto fields = qv::split_fields(text, separator);
  QV_FUZZ_CHECK(!fields.empty());
  QV_FUZZ_CHECK(qv::field_at(text, separator, fields.size()) == fields.back());
  QV_FUZZ_CHECK(qv::field_at(text, separator, fields.size() + 1).empty());
  const size_t count = qv::count_of(text, separator);
  QV_FUZZ_CHECK(separator.empty() || count + 1 == fields.size());
  const std::u16string replaced = qv::replace_all(text, separator, start);
  QV_FUZZ_CHECK(separator.empty() ||
                replaced.size() == text.size() + count * start.size() - count * separator.size());
  QV_FUZZ_CHECK(qv::trim_spaces(text).size() <= text.size());
  return 0;
}
