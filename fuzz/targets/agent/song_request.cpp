// The job texts of the song jobs ("2", "3", "7") and of the URL job ("5"): fields parted by
// code 1, the expected duration in milliseconds, the duration flag and the exclusion list.
#include "agent/song_job/song_request.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = qv::fuzz::page_text(qv::fuzz::bytes_of(data, size));
  const qv::agent::SongRequest song = qv::agent::read_song_job_text(text);
  const qv::agent::SongRequest url = qv::agent::read_url_job_text(text);
  QV_FUZZ_CHECK(song.search_text.size() <= text.size());
  QV_FUZZ_CHECK(url.page_url.size() <= text.size());
  qv::agent::expected_seconds(text, true);
  qv::agent::expected_seconds(text, false);
  return 0;
}
