// Job "20": the corvan playlist feed, and a generic page whose song titles are found by the
// pattern learned from the page itself, each made into the JSON track list.
//
// Input: the first byte picks the road ('f' a corvan playlist address, so the feed comes first
// and the page after it; anything else a generic page), then the answers, parted by 0x1E.
#include "agent/lists/playlist_import.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool feed_first = data[0] == 'f';
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data + 1, size - 1));
  size_t next = 0;
  const qv::agent::FetchText fetch = [&](std::u16string_view) -> std::optional<std::u16string> {
    if (next >= parts.size() || parts[next].empty()) return std::nullopt;
    return qv::fuzz::page_text(parts[next++]);
  };
  const std::u16string url = feed_first ? u"http://www.corvan.example/playlist?list=PL1"
                                        : u"http://www.mixtape.example/chart";
  const std::u16string list = qv::agent::import_playlist(url, fetch);
  QV_FUZZ_CHECK(list.empty() || (list.starts_with(u"{\"track\":[") && list.ends_with(u"]}")));
  return 0;
}
