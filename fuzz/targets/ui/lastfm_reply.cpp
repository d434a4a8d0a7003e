// The desktop program's Last.fm XML reader: the tracks of a chart reply and of a track search
// reply (titles, artists and small cover addresses, percent- and entity-decoded), and the
// duration in a track information reply.
#include "fuzz/support/fuzz_input.h"
#include "ui/core/lastfm/lastfm_api.h"
#include "ui/core/lastfm/lastfm_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string page = qv::fuzz::page_text(qv::fuzz::bytes_of(data, size));
  for (qv::ui::SearchKind kind : {qv::ui::SearchKind::chart, qv::ui::SearchKind::track}) {
    for (const qv::ui::ReplyTrack& track : qv::ui::read_reply_tracks(page, kind)) {
      QV_FUZZ_CHECK(!track.title.empty() || !track.artist.empty());
    }
  }
  qv::ui::duration_in_reply(page);
  return 0;
}
