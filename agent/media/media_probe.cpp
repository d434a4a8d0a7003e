/*
 * Parses a plug-in's media description into entries, runs the inspector on each entry worth
 * examining and turns the reports into a link and a duration line. The duration, audio bitrate and
 * stereo flag are cut out of each report by their marker texts, and duration_seconds then decides
 * whether anything is returned. The converter is a parameter, so the probe can be driven without
 * starting a process.
 */
#include "agent/media/media_probe.h"

#include "agent/media/converter_run.h"
#include "common/markers.h"
#include "platform/address/outside_address.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"

namespace qv::agent {
namespace {

constexpr std::u16string_view kFieldEnd = u"\x01";
constexpr std::u16string_view kSubfield = u"\x02";
constexpr std::u16string_view kExtended = u"extended";
// A bitrate above this ends the search for a better entry.
constexpr int32_t kGoodBitrate = 150;
constexpr int32_t kShortest = 120;
constexpr int32_t kLongest = 600;

// Leading blanks, an optional sign and digits, as far as they go; 0 without digits.
int32_t leading_number(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Clamped so a long run of digits saturates instead of overflowing the 64-bit sum;
    // "-99999999999" gives -2147483647.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// A decimal number filling the whole text; -1 otherwise.
int64_t whole_number(std::u16string_view text) {
  // Nine digits at most keep each part below 10^9, so the sum built from three parts in
  // duration_seconds stays well inside 64 bits.
  if (text.empty() || text.size() > 9) return -1;
  int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

bool is_extended(std::u16string_view line) {
  // "extended" alone, or followed directly by code 1, opens the extended form; "extendedX" does
  // not.
  return line.starts_with(kExtended) &&
         (line.size() == kExtended.size() || line.substr(kExtended.size(), 1) == kFieldEnd);
}

std::u16string link(std::u16string_view address, std::u16string_view name) {
  return u"<a href=\"" + std::u16string(address) + u"\"  >" + std::u16string(name) + u"</a>";
}

}  // namespace

MediaDescription parse_media_description(std::u16string_view text) {
  MediaDescription description;
  const size_t line_end = text.find(u'\n');
  const std::u16string_view first = text.substr(0, line_end);
  if (line_end != std::u16string_view::npos) {
    const std::u16string_view rest = text.substr(line_end + 1);
    description.display_name =
        text::without_controls(trim_spaces(rest.substr(0, rest.find(u'\n'))));
  }
  if (is_extended(first)) {
    // The min covers a first line that is exactly "extended", with no code 1 after it.
    std::u16string_view rest = first.substr(std::min(first.size(), kExtended.size() + 1));
    for (size_t end; (end = rest.find(kFieldEnd)) != std::u16string_view::npos;) {
      const std::vector<std::u16string> fields = split_fields(rest.substr(0, end), kSubfield);
      MediaEntry entry;
      entry.format = fields[0];
      // An entry with fewer than four fields keeps an empty address, and the probe skips it.
      if (fields.size() > 3) entry.address = fields[3];
      description.entries.push_back(std::move(entry));
      rest.remove_prefix(end + 1);
    }
  } else {
    description.entries.push_back({u"FLV", trim_spaces(first)});
  }
  for (MediaEntry& entry : description.entries) {
    if (!address::is_outside_web_address(entry.address)) entry.address.clear();
  }
  return description;
}

int32_t duration_seconds(std::u16string_view duration_text) {
  const std::u16string_view whole = duration_text.substr(0, duration_text.find(u'.'));
  const std::vector<std::u16string> parts = split_fields(whole, u":");
  // For "00:03:25.40" the fraction is cut, and the parts 0, 3 and 25 give (0*60+3)*60+25 = 205
  // seconds.
  if (parts.size() != 3) return -1;
  int64_t seconds = 0;
  for (const std::u16string& part : parts) {
    const int64_t n = whole_number(part);
    if (n < 0) return -1;
    seconds = seconds * 60 + n;
  }
  return seconds > INT32_MAX ? -1 : static_cast<int32_t>(seconds);
}

std::u16string probe_media(std::u16string_view media_description, std::u16string_view title,
                           ProbeFigures& figures, const ConverterFn& run_converter) {
  const MediaDescription description = parse_media_description(media_description);
  const std::u16string_view name =
      description.display_name.empty() ? title : std::u16string_view(description.display_name);
  const size_t count = description.entries.size();

  int32_t best = 0;
  std::u16string result;
  std::u16string duration;
  int32_t bitrate = -1;
  int32_t non_stereo = -1;
  for (const MediaEntry& entry : description.entries) {
    if (entry.address.empty() || entry.address == u"locked") continue;
    // With a single entry, the simple form's FLV one included, any format is examined; with
    // several entries, only MP4.
    if (count > 1 && entry.format != u"MP4") continue;
    const std::u16string report = run_converter(entry.address);
    if (report.find(u": Video: vp6f,") != std::u16string::npos) continue;
    // This is overwritten by every examined report, so the duration judged below is that of the
    // last one examined.
    duration = text_between(report, u"Duration: ", u",");
    if (report.find(u" Audio: ") != std::u16string::npos) {
      const std::u16string audio = text_between(report, u" Audio: ", u" kb/s");
      const size_t comma = audio.rfind(u',');
      // For " Audio: aac, 44100 Hz, stereo, fltp, 128 kb/s" the text after the last comma is "
      // 128", so bitrate is 128 and non_stereo is 0.
      bitrate = leading_number(comma == std::u16string::npos
                                   ? std::u16string_view(audio)
                                   : std::u16string_view(audio).substr(comma + 1));
      non_stereo = audio.find(u"stereo") != std::u16string::npos ? 0 : 1;
    }
    // best starts at 0, so a link is kept only for a positive bitrate, and only a strictly higher
    // bitrate replaces it.
    if (bitrate > best) {
      result = link(entry.address, name) + u"<br>\n";
      best = bitrate;
      if (bitrate > kGoodBitrate) break;
    }
  }
  if (duration.empty()) return {};
  const int32_t seconds = duration_seconds(duration);
  // Both bounds are exclusive, so 120 or 600 seconds is rejected, as is -1 from an unreadable
  // duration.
  if (seconds <= kShortest || seconds >= kLongest) return {};
  result += u"Duration:  " + text::from_ansi(std::to_string(seconds)) + u" sec<br>\n<br>\n";
  figures.duration = seconds;
  figures.audio_bitrate = bitrate;
  figures.non_stereo = non_stereo;
  return result;
}

std::u16string probe_media(std::u16string_view media_description, std::u16string_view title,
                           ProbeFigures& figures) {
  return probe_media(media_description, title, figures,
                     [](std::u16string_view address) { return run_converter(address); });
}

}  // namespace qv::agent
