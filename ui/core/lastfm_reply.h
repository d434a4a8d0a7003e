// Reading the tracks out of a Last.fm chart or track-search reply by plain text search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/core/lastfm_api.h"

namespace qv::ui {

struct ReplyTrack {
  std::u16string title;
  std::u16string artist;
  std::u16string cover_address;  // the small image; empty when the track has none
};

// One entry per "<track>" element, in order. Every field is looked for inside its own track
// element only (up to its "</track>" or the next "<track>"), so a track without a small image
// never borrows the next one's. Title: the first <name>. Artist: for the chart the <name>
// inside <artist>, for a search the text of <artist>. Both are percent-decoded (decode_name)
// and then entity-decoded, and every control character they then hold is made a space. The
// cover address is kept only when it is an outside web address (http or https, a host that is
// not local or private, no control character). Tracks whose title and artist are both empty
// are left out.
std::vector<ReplyTrack> read_reply_tracks(std::u16string_view page, SearchKind kind);

}  // namespace qv::ui
