/*
 * Pulls the title, artist and small-cover address out of each <track> element of a Last.fm reply
 * by plain substring search, without an XML parser. Each element is cut from its <track> to the
 * nearer of its </track> or the next <track>, and every field is looked for only inside that
 * slice.
 */
#include "ui/core/lastfm_reply.h"

#include <algorithm>

#include "common/html_decode.h"
#include "common/markers.h"
#include "platform/address/outside_address.h"
#include "platform/text/controls.h"
#include "ui/core/percent_coding.h"

namespace qv::ui {
namespace {

constexpr std::u16string_view kTrack = u"<track>";
constexpr std::u16string_view kTrackEnd = u"</track>";
constexpr std::u16string_view kSmallImage = u"<image size=\"small\">";
// How far the reading moves on after each track it finds.
constexpr size_t kTrackStep = 14;

// Decoding runs in a fixed order: decode_name first, then ReplaceHTMLStrings, and the control
// characters are handled last, on the decoded text.
std::u16string decoded_name(std::u16string_view raw) {
  return text::without_controls(ReplaceHTMLStrings(decode_name(raw)));
}

}  // namespace

std::vector<ReplyTrack> read_reply_tracks(std::u16string_view page, SearchKind kind) {
  std::vector<ReplyTrack> tracks;
  const size_t count = count_of(page, kTrack);
  size_t position = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = page.find(kTrack, position);
    if (at == std::u16string_view::npos) break;
    position = at + kTrackStep;
    // With neither marker found, end is npos and the slice runs to the end of the page.
    const size_t end = std::min(page.find(kTrackEnd, at), page.find(kTrack, at + kTrack.size()));
    const std::u16string_view element =
        page.substr(at, end == std::u16string_view::npos ? end : end - at);

    ReplyTrack track;
    track.title = decoded_name(text_between(element, u"<name>", u"</name>"));
    if (kind == SearchKind::chart) {
      const size_t artist = element.find(u"<artist>");
      if (artist != std::u16string_view::npos) {
        // Searching from <artist> on skips the track's own <name>: in
        // <name>Song</name><artist><name>Band</name></artist> the title is Song and the artist
        // Band.
        track.artist = decoded_name(text_between(element.substr(artist), u"<name>", u"</name>"));
      }
    } else {
      track.artist = decoded_name(text_between(element, u"<artist>", u"</artist>"));
    }
    // An entry dropped here never has its cover read.
    if (track.title.empty() && track.artist.empty()) continue;
    // The address is the text after the small-image tag up to the next '<'; text that fails
    // is_outside_web_address becomes empty, so the track has no cover.
    track.cover_address = text_between(element, kSmallImage, u"<");
    if (!address::is_outside_web_address(track.cover_address)) track.cover_address.clear();
    tracks.push_back(std::move(track));
  }
  return tracks;
}

}  // namespace qv::ui
