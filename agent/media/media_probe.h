// The media probe: whether a resolved candidate's media can be fetched and is a plausible song,
// judged by what the media inspector reports of each media address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agent {

// One media address a plug-in offers.
struct MediaEntry {
  std::u16string format;   // "MP4", "FLV", ...
  std::u16string address;  // empty or "locked": not available
};

// What a plug-in's GetMovieFLV wrote: line 1 a single address (the simple form, trimmed, an
// entry of format "FLV") or "extended", code 1, then entries each followed by code 1 with
// their fields format, number, (unused), address separated by code 2 (text after the last
// code 1 is not an entry); line 2, trimmed, the video's display name (may be empty). An address
// that is no outside web address (see platform/address) is taken as empty, so its entry is not
// available; a control character in the display name becomes a space.
struct MediaDescription {
  std::vector<MediaEntry> entries;
  std::u16string display_name;
};
MediaDescription parse_media_description(std::u16string_view text);

// What the probe learned of the media it describes.
struct ProbeFigures {
  int32_t duration = 0;        // whole seconds
  int32_t audio_bitrate = -1;  // kb/s; -1: no examined entry had an audio line
  int32_t non_stereo = -1;     // 0 stereo, 1 not; -1: no audio line
};

// The report of the media inspector for one address.
using ConverterFn = std::function<std::u16string(std::u16string_view address)>;

// Examines the entries (only "MP4" ones when there are several; VP6 videos are skipped),
// keeps the link to the entry with the highest audio bitrate (stopping at the first above
// 150 kb/s) and, when the last examined entry's duration lies strictly between 120 and 600
// seconds, returns
//   <a href="ADDRESS"  >NAME</a><br>\n   (only when an entry had a positive bitrate)
//   Duration:  SECONDS sec<br>\n<br>\n
// and writes the figures; otherwise returns empty and leaves the figures as they were. NAME is
// the display name, or title when the description has none.
std::u16string probe_media(std::u16string_view media_description, std::u16string_view title,
                           ProbeFigures& figures, const ConverterFn& run_converter);

// The same with the converter of the agent's working folder.
std::u16string probe_media(std::u16string_view media_description, std::u16string_view title,
                           ProbeFigures& figures);

// Seconds of a report's "H:MM:SS" duration text (a fraction after "." ignored); -1 when it is
// not three numbers separated by ":".
int32_t duration_seconds(std::u16string_view duration_text);

}  // namespace qv::agent
