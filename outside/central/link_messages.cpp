/*
 * Cuts the agents' byte stream into messages at code 3 code 7 and decodes each from UTF-8 to
 * UTF-16 fields split at code 3. It then turns INFO and SONG heads into LinkMessage values.
 * read_song_payload parses a SONG's third field into a SongVersions. LinkReader keeps the
 * unfinished tail between calls.
 */
#include "outside/central/link_messages.h"

#include "common/markers.h"
#include "platform/text/encoding.h"

namespace qv::central {
namespace {

constexpr std::string_view kMessageEnd = "\x03\x07";

// Skips leading spaces and reads digits up to the first non-digit: "  215s" gives 215 and "" gives
// 0. Once the value reaches 1000000000, later digits are ignored, so "12345678901" gives
// 1234567890 and the value stays within int64.
int64_t seconds_of(std::u16string_view text) {
  int64_t value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value < 1000000000) value = value * 10 + (text[i] - u'0');
  }
  return value;
}

}  // namespace

std::optional<SongVersions> read_song_payload(std::u16string_view payload) {
  std::vector<std::u16string> fields = split_fields(payload, u"\x01");
  // The last field is what follows the last code 1: not a whole field.
  fields.pop_back();
  if (fields.size() < 3) return std::nullopt;
  SongVersions song{fields[0], fields[1], fields[2], {}};
  // Fields from index 3 on are the versions.
  for (size_t i = 3; i < fields.size(); ++i) {
    const std::vector<std::u16string> parts = split_fields(fields[i], u"\x02");
    Version version;
    version.title = parts[0];
    if (parts.size() > 1) version.page_url = trim_spaces(parts[1]);
    if (parts.size() > 2) version.seconds = seconds_of(parts[2]);
    // A version whose page is blank after trimming is left out.
    if (!version.page_url.empty()) song.versions.push_back(std::move(version));
  }
  return song;
}

LinkMessage read_message(std::string_view utf8) {
  const std::vector<std::u16string> fields = split_fields(text::utf8_to_utf16(utf8), u"\x03");
  LinkMessage message;
  if (fields[0] == u"INFO 1.0" && fields.size() >= 5) {
    message.kind = LinkMessage::kInfo;
    message.id = fields[1];
    message.top_page = trim_spaces(field_at(fields[4], u"\n", 2));
  } else if (fields[0] == u"SONG 1.0" && fields.size() >= 3) {
    message.kind = LinkMessage::kSong;
    message.id = fields[1];
    message.song = read_song_payload(fields[2]);
  }
  return message;
}

std::vector<LinkMessage> LinkReader::add(std::string_view bytes) {
  std::vector<LinkMessage> messages;
  pending_.append(bytes);
  // One chunk may finish several messages: "A\x03\x07B\x03\x07C" yields A and B and leaves "C"
  // pending.
  for (size_t end; (end = pending_.find(kMessageEnd)) != std::string::npos;) {
    messages.push_back(read_message(std::string_view(pending_).substr(0, end)));
    pending_.erase(0, end + kMessageEnd.size());
  }
  // Runs after whole messages are taken out, so only an unfinished tail over 4 MiB is discarded.
  if (pending_.size() > kLargestMessage) pending_.clear();
  return messages;
}

}  // namespace qv::central
