// Reading the tracks out of a Last.fm chart or track-search reply by plain text search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/core/lastfm/lastfm_api.h"
#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

struct ReplyTrack {
  std::u16string title;
  std::u16string artist;
  std::u16string cover_address;  // empty when the track has no small image
};

// One entry per "<track>" element, in order. Every field is looked for inside its own track
// element only (up to its "</track>" or the next "<track>"), so a track without a small image
// never borrows the next one's. Title: the first <name>. Artist: for the chart the <name>
// inside <artist>, for a search the text of <artist>. Both are XML text, decoded once as XML
// defines it (decode_xml_text; no percent-decoding: "100% Rain" stays as it is), and every
// control character they then hold is made a space. Tracks whose title and artist are both
// empty are left out.
//
// Cover: a track with a small image has a cover. Its address is that of the smallest of the
// track's images (small 34, medium 64, large 174, extralarge 300 pixels) that is at least
// icon_pixels wide, else of the largest it has: a sharp icon on a screen of any pixel density.
// It is kept only when it is an outside web address (http or https, a host that is not local or
// private, no control character).
std::vector<ReplyTrack> read_reply_tracks(std::u16string_view page, SearchKind kind,
                                          int icon_pixels = kRowIconSide);

// The device pixels a row icon takes at this ratio of device pixels to window pixels.
int icon_pixels(double pixel_ratio);

// Whether a reply is Last.fm's own answer: an "<lfm" document that does not say the service is
// out of order for now (errors 8, 11, 16 and 29: failed, offline, temporarily unavailable,
// rate limit). Nothing, a cut-off body or another server's page is no answer.
bool lastfm_answered(std::u16string_view reply);

}  // namespace qv::ui
