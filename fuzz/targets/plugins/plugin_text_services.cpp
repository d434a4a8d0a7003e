// The text services the plug-ins export to hosts and use on pages: GetString with both end
// skips, PokeString in every format and size, the plug-ins' HTML lists, the PHP escapes both
// ways, UNItoUTF8, UTF8toUNImem on a download record, RemoveDoubleSpace and MakeFileName.
//
// Input: start marker, end marker, then the text, parted by 0x1E; the first byte of the start
// marker part gives the start position, the first byte of the end marker part the block size
// PokeString may fill.
#include <cstdlib>
#include <cstring>

#include "fuzz/support/fuzz_input.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/text_services.h"
#include "plugins/lunbi/site.h"
#include "plugins/wrenlo/site.h"

namespace {

using namespace qv::plugin;

void poke_everywhere(std::u16string_view text, intptr_t max_bytes) {
  // A block as large as the largest write can be (4 bytes per code unit at most, plus the
  // terminator) when max_bytes is negative; else max_bytes and the terminator.
  const size_t bytes = max_bytes < 0 ? text.size() * 4 + 2 : static_cast<size_t>(max_bytes) + 2;
  for (intptr_t format : {kFormatUtf16, kFormatUtf8, kFormatAnsi}) {
    void* block = std::malloc(bytes);
    poke_string(block, text, max_bytes, format);
    std::free(block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  if (parts.size() < 3) return 0;
  const std::u16string start = qv::fuzz::page_text(parts[0]);
  const std::u16string end = qv::fuzz::page_text(parts[1]);
  const std::u16string text = qv::fuzz::page_text(parts[2]);
  const intptr_t start_pos = parts[0].empty() ? 0 : static_cast<int8_t>(parts[0][0]);
  const intptr_t max_bytes = parts[1].empty() ? -1 : static_cast<int8_t>(parts[1][0]);

  get_string(qv::plugin::wrenlo::kConfig, text, start, end, start_pos);
  get_string(qv::plugin::lunbi::kConfig, text, start, end, start_pos);
  replace_html_strings(qv::plugin::wrenlo::kConfig, text);
  replace_html_strings(qv::plugin::lunbi::kConfig, text);
  poke_everywhere(text, max_bytes);
  poke_everywhere(text, -1);
  replace_php_strings(text);
  make_php_string(text);
  php_string_of_utf8(text);
  utf8_as_characters(text);
  QV_FUZZ_CHECK(remove_double_space(text).find(u"  ") == std::u16string::npos);
  make_file_name(text);

  // UTF8toUNImem on a record that holds the raw bytes, as a download leaves them.
  qv::DownloadRecord record{std::calloc(parts[2].size() + 2, 1), 0,
                            static_cast<intptr_t>(parts[2].size())};
  std::memcpy(record.block, parts[2].data(), parts[2].size());
  record.length = static_cast<intptr_t>(parts[2].size());
  utf8_to_unicode_in_place(&record);
  std::free(record.block);
  return 0;
}
