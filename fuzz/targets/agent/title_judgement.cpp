// A plug-in's result record as the agent reads it (fields parted by "\n": page address, pass-
// through value, title), and the judgements of the title against a search text: entity
// decoding, match key, similarity, all-words flag, keyword filter, official marker, the title
// and artist parts, bracket removal and the track lists the title jobs answer with.
//
// Input: the search text, 0x1E, then the record.
#include "agent/normalise.h"
#include "agent/scoring.h"
#include "agent/lists/track_lists.h"
#include "common/html_decode.h"
#include "common/markers.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [search_part, record_part] =
      qv::fuzz::split_once(qv::fuzz::bytes_of(data, size), '\x1e');
  const std::u16string search = qv::agent::search_text_alias(qv::fuzz::page_text(search_part));
  const std::u16string record = qv::fuzz::page_text(record_part);

  const std::u16string title = qv::agent::record_title(record);
  qv::trim_spaces(qv::field_at(record, u"\n", 3));
  qv::trim_spaces(qv::field_at(record, u"\n", 4));
  const float similarity = qv::agent::similarity(title, search);
  QV_FUZZ_CHECK(similarity >= 0 && similarity <= 1);
  qv::agent::all_words_flag(title, search);
  qv::agent::keyword_filter(title, search);
  qv::agent::official_marker(title);
  qv::agent::match_key(title);
  qv::agent::title_part(title);
  qv::agent::artist_part(title);
  qv::agent::remove_brackets(title);
  const std::u16string titles[] = {title, search, record};
  qv::agent::xml_track_list(titles);
  const std::u16string json = qv::agent::json_track_list(titles);
  QV_FUZZ_CHECK(json.starts_with(u"{\"track\":[") && json.ends_with(u"]}"));
  return 0;
}
