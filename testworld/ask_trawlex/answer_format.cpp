/*
 * Turns the raw bytes trawlex sends on its link into text for a terminal. describe_answers cuts
 * the burst at each 0x03 0x07 pair, splits each message on 0x03 and chooses a describer by the
 * first field. An INFO 1.0 payload goes to describe_info, which tells four shapes apart: a
 * two-address top result, an <h1> selection listing, a JSON track list and a plain list of lines.
 * A SONG 1.0 payload goes to describe_versions, which splits on codes 1 and 2. The helpers share
 * visible() to make control bytes printable and minutes() for lengths, and the optional MediaNote
 * is used only for a top result's media address.
 */
#include "testworld/ask_trawlex/answer_format.h"

#include <cstdlib>
#include <vector>

namespace qv::starter {
namespace {

// Always returns at least one part: a text without the separator gives itself, and a trailing
// separator gives a last empty part, so "a\nb\n" becomes "a", "b", "". Empty parts between
// adjacent separators are kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Control characters shown as <NN>, line ends kept.
std::string visible(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Bytes below 0x20 other than the line feed become two hex digits in angle brackets, so a CR
    // (13) is written <0D> and code 1 is written <01>. Bytes from 0x20 up, including UTF-8 bytes,
    // pass unchanged.
    if (c < 0x20 && c != '\n') {
      out += '<';
      out += kHex[c >> 4];
      out += kHex[c & 15];
      out += '>';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Takes the text after the first start marker and before the first end marker found after it. The
// result is empty when either marker is missing, so a missing field and an empty field look the
// same.
std::string between(std::string_view text, std::string_view start, std::string_view end) {
  const size_t from = text.find(start);
  if (from == std::string_view::npos) return {};
  const size_t to = text.find(end, from + start.size());
  if (to == std::string_view::npos) return {};
  return std::string(text.substr(from + start.size(), to - from - start.size()));
}

// The host of an address.
std::string site_of(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  return std::string(url.substr(0, url.find_first_of("/?#")));
}

bool is_address(std::string_view line) {
  // rfind at position 0 can only match at the very start, so this is a prefix test.
  return line.rfind("http://", 0) == 0 || line.rfind("https://", 0) == 0;
}

// A song job's top result: the media address and the page, each ended by a line feed.
std::string describe_top_result(std::string_view payload, const MediaNote& note) {
  // describe_info calls this only for exactly three lines with the last one empty, so lines[0]
  // (the media) and lines[1] (the page) always exist.
  const std::vector<std::string_view> lines = split(payload, '\n');
  const std::string_view media = lines[0], page = lines[1];
  std::string out = "    video page: " + std::string(page) + "\n";
  out += "    site:       " + site_of(page) + "\n";
  out += "    media file: " + visible(media) + "\n";
  // An empty std::function means there is no note, and an empty text from the note adds no
  // measured line.
  if (note) {
    const std::string said = note(media);
    if (!said.empty()) out += "    measured:   " + said + "\n";
  }
  return out;
}

// The selection listing: one block per candidate, in the job's order, each ended by
// "<br><br>\n".
std::string describe_listing(std::string_view payload) {
  std::string out;
  int n = 0;
  size_t start = 0;
  // Each block runs up to its "<br><br>\n" marker, and the next block starts 9 bytes later, just
  // past it. Any text after the last marker is not listed.
  for (size_t end; (end = payload.find("<br><br>\n", start)) != std::string_view::npos;
       start = end + 9) {
    const std::string_view block = payload.substr(start, end - start);
    const std::string page = between(block, "<h1>", "</h1>");
    // The site is the text after "</h1><br>" (9 bytes) up to the next "<br>". The title follows
    // that "<br>" and ends at " <br>  ".
    const std::string rest(block.substr(std::min(block.size(), block.find("</h1><br>") + 9)));
    const std::string site = rest.substr(0, rest.find("<br>"));
    const std::string title = between(rest, "<br>", " <br>  ");
    // atol gives 0 when the duration is missing or not a number, which prints as 0:00.
    const long seconds = std::atol(between(block, "Duration:  ", " sec").c_str());
    // The similarity is everything from the last "percent: " (9 bytes) to the block's end. It is
    // empty when the marker is absent.
    const size_t percent_at = block.rfind("percent: ");
    const std::string percent(percent_at == std::string_view::npos ? std::string_view()
                                                                     : block.substr(percent_at + 9));
    // n numbers the candidates from 1 in the order they came.
    out += "    " + std::to_string(++n) + ". " + visible(title) + "\n       " + site + ", " +
           minutes(seconds) + ", similarity " + percent + "%, " + page + "\n";
  }
  return out;
}

// What an INFO 1.0 answer holds, in a user's words, and its payload readably.
std::string describe_info(std::string_view payload, const MediaNote& note) {
  std::string out = "the agent's answer\n";
  const std::vector<std::string_view> lines = split(payload, '\n');
  // Exactly two address lines, each ended by a line feed, mark a top result. This shape is tested
  // before the others.
  if (lines.size() == 3 && lines[2].empty() && is_address(lines[0]) && is_address(lines[1])) {
    return "the agent's first answer: the top result\n" + describe_top_result(payload, note);
  }
  if (payload.rfind("<h1>", 0) == 0) {
    return "the agent's answer: the candidate videos it found\n" + describe_listing(payload);
  }
  if (payload.rfind("{\"track\":[", 0) == 0) {
    out = "the agent's answer: the tracks, one a line\n";
    // One JSON entry a line.
    for (std::string_view entry : split(payload, '}')) {
      // Splitting on '}' leaves each entry without its closing brace and, after the first entry,
      // with a leading comma. The comma is dropped here and the brace is put back below, while the
      // final "]" piece or an empty piece is skipped.
      if (!entry.empty() && entry.front() == ',') entry.remove_prefix(1);
      if (entry.empty() || entry == "]") continue;
      out += "    ";
      out += entry;
      out += "}\n";
    }
    return out;
  }
  // Any other payload is shown line by line, with blank lines left out.
  for (std::string_view line : split(payload, '\n')) {
    // The XML list ends its lines with "\n\r": the CR opens the next line.
    if (!line.empty() && line.front() == '\r') line.remove_prefix(1);
    if (line.empty()) continue;
    out += "    " + visible(line) + "\n";
  }
  return out;
}

}  // namespace

// The version list: the song's head, then one video a line.
std::string describe_versions(std::string_view payload) {
  const std::vector<std::string_view> fields = split(payload, '\x01');
  // Fewer than four fields means there is no head and no version, so the payload is shown as it
  // came, made visible.
  if (fields.size() < 4) return "    " + visible(payload) + "\n";
  std::string out = "    song: " + std::string(fields[1]) + " - " + std::string(fields[2]) + "\n";
  // Every version is followed by code 1: what follows the last one is no version.
  for (size_t i = 3; i + 1 < fields.size(); ++i) {
    // Code 2 separates a version's title, page and seconds. A missing page prints an empty site
    // and page, and missing seconds print 0:00.
    const std::vector<std::string_view> v = split(fields[i], '\x02');
    const std::string_view page = v.size() > 1 ? v[1] : "";
    const long seconds = v.size() > 2 ? std::atol(std::string(v[2]).c_str()) : 0;
    out += "    " + std::to_string(i - 2) + ". " + visible(v[0]) + "\n       " + site_of(page) +
           ", " + minutes(seconds) + ", " + std::string(page) + "\n";
  }
  return out;
}

// The seconds are padded to two digits, so 125 gives "2:05" and 60 gives "1:00".
std::string minutes(long seconds) {
  const std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" : "") + s;
}

std::string describe_answers(std::string_view bytes, const MediaNote& note) {
  std::string out;
  size_t start = 0;
  while (start < bytes.size()) {
    // A message without the end pair runs to the end of the bytes and ends the loop. Bytes that
    // end in the pair leave no empty message after it.
    size_t end = bytes.find("\x03\x07", start);
    std::string_view message =
        bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? bytes.size() : end + 2;
    std::vector<std::string_view> fields = split(message, '\x03');
    // fields[0] always exists because split never returns nothing. A message with a known name but
    // too few fields falls through to the last case and is shown raw.
    if (fields[0] == "INFO 1.0" && fields.size() >= 5) {
      out += describe_info(fields[4], note);
    } else if (fields[0] == "SONG 1.0" && fields.size() >= 3) {
      out += "the agent's second answer: every version of the song it found\n" +
             describe_versions(fields[2]);
    } else {
      out += "an answer of another kind, as it came: " + visible(message) + "\n";
    }
  }
  return out;
}

}  // namespace qv::starter
