/*
 * Reads Last.fm XML replies by plain text search, without an XML parser. lastfm_answered rejects a
 * reply lacking the lfm element or carrying one of the listed errors. read_reply_tracks cuts each
 * track element out of a page and takes its title and artist. It then picks a cover address sized
 * for the row icon and keeps that address only when is_outside_web_address accepts it.
 */
#include "ui/core/lastfm/lastfm_reply.h"

#include <algorithm>
#include <cmath>

#include "common/markers.h"
#include "platform/address/outside_address.h"
#include "platform/text/controls.h"
#include "ui/core/text/xml_text.h"

namespace qv::ui {
namespace {

constexpr std::u16string_view kTrack = u"<track>";
constexpr std::u16string_view kTrackEnd = u"</track>";
// How far the reading moves on after each track it finds.
constexpr size_t kTrackStep = 14;

// A name is XML text: decoded once, as XML defines it, then cleaned of control characters.
std::u16string decoded_name(std::u16string_view raw) {
  // Decoding once means "&amp;lt;" becomes "&lt;" and stays so, not "<".
  return text::without_controls(decode_xml_text(raw));
}

struct ImageSize {
  std::u16string_view marker;
  int side;
};
// Ordered from smallest to largest, which cover_of relies on to stop at the first one large
// enough.
constexpr ImageSize kImageSizes[] = {
    {u"<image size=\"small\">", 34},
    {u"<image size=\"medium\">", 64},
    {u"<image size=\"large\">", 174},
    {u"<image size=\"extralarge\">", 300},
};

std::u16string cover_of(std::u16string_view element, int icon_pixels) {
  // A track without a small image has no cover at all.
  if (text_between(element, kImageSizes[0].marker, u"<").empty()) return {};
  std::u16string best;
  for (const ImageSize& size : kImageSizes) {
    std::u16string address = text_between(element, size.marker, u"<");
    if (address.empty()) continue;
    best = std::move(address);
    // Example: for 48 icon pixels, small (34) is taken, then replaced by medium (64), where the
    // loop stops; an empty medium sends it on to large. When no size reaches icon_pixels, the
    // largest non-empty address remains.
    if (size.side >= icon_pixels) break;
  }
  return best;
}

}  // namespace

int icon_pixels(double pixel_ratio) {
  // The 0.01 absorbs floating-point error so 32.000001 still gives 32; a ratio below 1 counts as
  // 1, and the result is capped at 4096.
  const double pixels = std::ceil(kRowIconSide * std::max(1.0, pixel_ratio) - 0.01);
  return static_cast<int>(std::min(pixels, 4096.0));
}

bool lastfm_answered(std::u16string_view reply) {
  if (reply.find(u"<lfm") == std::u16string_view::npos ||
      reply.find(u"</lfm>") == std::u16string_view::npos) {
    return false;
  }
  // Any one of these error elements means no usable answer, even with a complete lfm element.
  for (std::u16string_view error : {u"<error code=\"8\"", u"<error code=\"11\"",
                                    u"<error code=\"16\"", u"<error code=\"29\""}) {
    if (reply.find(error) != std::u16string_view::npos) {
      return false;
    }
  }
  return true;
}

std::vector<ReplyTrack> read_reply_tracks(std::u16string_view page, SearchKind kind,
                                          int icon_pixels) {
  std::vector<ReplyTrack> tracks;
  // count_of bounds the loop; the find below may still end it sooner.
  const size_t count = count_of(page, kTrack);
  size_t position = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = page.find(kTrack, position);
    if (at == std::u16string_view::npos) break;
    position = at + kTrackStep;
    // An element ends at its closing tag or at the next opening track, whichever comes first, so a
    // track without a close does not take in the next one.
    const size_t end = std::min(page.find(kTrackEnd, at), page.find(kTrack, at + kTrack.size()));
    const std::u16string_view element =
        page.substr(at, end == std::u16string_view::npos ? end : end - at);

    ReplyTrack track;
    track.title = decoded_name(text_between(element, u"<name>", u"</name>"));
    // In chart replies the artist is an element with its own name, so that name is searched only
    // from "<artist>" on; search replies hold the artist as plain text.
    if (kind == SearchKind::chart) {
      const size_t artist = element.find(u"<artist>");
      if (artist != std::u16string_view::npos) {
        track.artist = decoded_name(text_between(element.substr(artist), u"<name>", u"</name>"));
      }
    } else {
      track.artist = decoded_name(text_between(element, u"<artist>", u"</artist>"));
    }
    // A track is skipped only when both title and artist are empty; one of them is enough for a
    // row.
    if (track.title.empty() && track.artist.empty()) continue;
    track.cover_address = cover_of(element, icon_pixels);
    // An address that is not accepted is cleared, leaving the track without a cover rather than
    // without a row.
    if (!address::is_outside_web_address(track.cover_address)) track.cover_address.clear();
    tracks.push_back(std::move(track));
  }
  return tracks;
}

}  // namespace qv::ui
