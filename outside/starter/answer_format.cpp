/*
 * Turns a raw burst of agent answers into text for a terminal. describe_answers cuts the bytes
 * into messages at 0x03 0x07, splits each message into fields at 0x03, and formats INFO and SONG
 * messages by kind, printing any other message whole. describe_payload lays out an INFO payload,
 * either as a JSON track list or as lines, and visible makes control bytes printable.
 */
#include "outside/starter/answer_format.h"

#include <vector>

namespace qv::starter {
namespace {

// Empty parts are kept: "a,,b" gives "a", "", "b", text ending in the separator gives a trailing
// empty part, and empty text gives one empty part.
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
    // Control bytes other than newline, tab included, become "<NN>": byte 3 gives "<03>".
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

std::string describe_payload(std::string_view payload) {
  std::string out;
  // rfind at position 0 acts as a prefix test.
  if (payload.rfind("{\"track\":[", 0) == 0) {
    // One JSON entry a line.
    for (std::string_view entry : split(payload, '}')) {
      if (!entry.empty() && entry.front() == ',') entry.remove_prefix(1);
      // The closing "]" and the empty piece after the last "}" produce no line.
      if (entry.empty() || entry == "]") continue;
      out += "    ";
      out += entry;
      out += "}\n";
    }
    return out;
  }
  for (std::string_view line : split(payload, '\n')) {
    // The XML list ends its lines with "\n\r": the CR opens the next line.
    if (!line.empty() && line.front() == '\r') line.remove_prefix(1);
    if (line.empty()) continue;
    out += "    " + visible(line) + "\n";
  }
  return out;
}

}  // namespace

std::string describe_answers(std::string_view bytes) {
  std::string out;
  size_t start = 0;
  while (start < bytes.size()) {
    // The final message may have no separator after it; it then runs to the end of the bytes.
    size_t end = bytes.find("\x03\x07", start);
    std::string_view message =
        bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Moves past the two separator bytes; with no separator, start reaches the end and the loop
    // stops.
    start = end == std::string_view::npos ? bytes.size() : end + 2;
    // split always returns at least one part, so fields[0] exists even for an empty message.
    std::vector<std::string_view> fields = split(message, '\x03');
    if (fields[0] == "INFO 1.0" && fields.size() >= 5) {
      out += "INFO 1.0  id " + std::string(fields[1]) + ", echo " + std::string(fields[2]) + "/" +
             std::string(fields[3]) + "\n" + describe_payload(fields[4]);
    } else if (fields[0] == "SONG 1.0" && fields.size() >= 3) {
      out += "SONG 1.0  id " + std::string(fields[1]) + "\n";
      // The third field is subdivided at 0x01, empty pieces are skipped, and any fields after the
      // third are not shown.
      for (std::string_view field : split(fields[2], '\x01')) {
        if (!field.empty()) out += "    " + visible(field) + "\n";
      }
    } else {
      // Other kinds, and INFO or SONG messages with too few fields, are printed whole.
      out += "other: " + visible(message) + "\n";
    }
  }
  return out;
}

}  // namespace qv::starter
