#include "central/protocol/link_messages.h"

#include <algorithm>

#include "common/markers.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"

namespace qv::central {
namespace {

constexpr std::string_view kMessageEnd = "\x03\x07";

int64_t seconds_of(std::u16string_view text) {
  int64_t value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (value < 1000000000) value = value * 10 + (text[i] - u'0');
  }
  return value;
}

// Characters, not UTF-16 units: a pair of surrogates is one.
size_t characters(std::u16string_view text) {
  size_t n = 0;
  for (char16_t c : text) {
    if (c < 0xDC00 || c > 0xDFFF) ++n;
  }
  return n;
}

// Empty when text may stand in a field; else what is wrong with it.
std::string field_fault(std::u16string_view text) {
  for (char16_t c : text) {
    if (text::is_control(c)) return "control character " + std::to_string(c) + " in a field";
  }
  if (characters(text) > kLongestField) {
    return "field of " + std::to_string(characters(text)) + " characters";
  }
  return {};
}

// The first fault among the pieces of text split at separator.
std::string pieces_fault(std::u16string_view text, std::u16string_view separator) {
  for (const std::u16string& piece : split_fields(text, separator)) {
    std::string fault = field_fault(piece);
    if (!fault.empty()) return fault;
  }
  return {};
}

// The song payload: its fields parted by code 1, a version's parts by code 2; the head fields
// hold no code 2.
std::string song_payload_fault(std::u16string_view payload) {
  const std::vector<std::u16string> fields = split_fields(payload, u"\x01");
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string fault = i < 3 ? field_fault(fields[i]) : pieces_fault(fields[i], u"\x02");
    if (!fault.empty()) return fault;
  }
  return {};
}

LinkMessage refused(std::string why) {
  LinkMessage message;
  message.kind = LinkMessage::kRefused;
  message.refusal = std::move(why);
  return message;
}

}  // namespace

std::optional<SongVersions> read_song_payload(std::u16string_view payload) {
  std::vector<std::u16string> fields = split_fields(payload, u"\x01");
  // The last field is what follows the last code 1: not a whole field.
  fields.pop_back();
  if (fields.size() < 3) return std::nullopt;
  SongVersions song{fields[0], fields[1], fields[2], {}};
  for (size_t i = 3; i < fields.size(); ++i) {
    const std::vector<std::u16string> parts = split_fields(fields[i], u"\x02");
    Version version;
    version.title = parts[0];
    if (parts.size() > 1) version.page_url = trim_spaces(parts[1]);
    if (parts.size() > 2) version.seconds = seconds_of(parts[2]);
    if (!version.page_url.empty()) song.versions.push_back(std::move(version));
  }
  return song;
}

LinkMessage read_message(std::string_view utf8) {
  const std::vector<std::u16string> fields = split_fields(text::utf8_to_utf16(utf8), u"\x03");
  const bool info = fields[0] == u"INFO 1.0";
  const bool song = fields[0] == u"SONG 1.0";
  if (!info && !song) return LinkMessage{};
  // Exactly the fields of the kind: a code 3 anywhere else is a control character in a field.
  if (fields.size() != (info ? 5u : 3u)) {
    return refused(std::to_string(fields.size()) + " fields");
  }
  const size_t payload = fields.size() - 1;
  for (size_t i = 1; i < payload; ++i) {
    std::string fault = field_fault(fields[i]);
    if (!fault.empty()) return refused(fault);
  }
  std::string fault =
      info ? pieces_fault(fields[payload], u"\n") : song_payload_fault(fields[payload]);
  if (!fault.empty()) return refused(fault);
  LinkMessage message;
  message.id = fields[1];
  if (info) {
    message.kind = LinkMessage::kInfo;
    message.top_page = trim_spaces(field_at(fields[payload], u"\n", 2));
  } else {
    message.kind = LinkMessage::kSong;
    message.song = read_song_payload(fields[payload]);
  }
  return message;
}

void LinkReader::add(std::string_view bytes) {
  if (overflowed_) return;
  if (start_ > 0 && start_ >= pending_.size() / 2) {
    pending_.erase(0, start_);
    searched_ -= std::min(searched_, start_);
    start_ = 0;
  }
  pending_.append(bytes);
  check_size();
}

std::optional<LinkMessage> LinkReader::next() {
  if (overflowed_) return std::nullopt;
  const size_t end = pending_.find(kMessageEnd, std::max(start_, searched_));
  if (end == std::string::npos || end + kMessageEnd.size() - start_ > kLargestMessage) {
    // The end marker may begin in the last byte.
    searched_ = std::max(start_, pending_.empty() ? 0 : pending_.size() - 1);
    check_size();
    return std::nullopt;
  }
  LinkMessage message = read_message(std::string_view(pending_).substr(start_, end - start_));
  start_ = end + kMessageEnd.size();
  searched_ = start_;
  give_back_room();
  return message;
}

void LinkReader::give_back_room() {
  const size_t rest = pending_.size() - start_;
  if (rest == 0) {
    // All taken: a large message's room goes back too (an idle link keeps little).
    if (pending_.capacity() > kKeptRoom) {
      std::string().swap(pending_);
    } else {
      pending_.clear();
    }
    start_ = searched_ = 0;
    return;
  }
  // A few bytes of the next message after a large one: they move to room of their own size.
  if (pending_.capacity() > kKeptRoom && pending_.capacity() > 4 * rest) {
    std::string kept(pending_, start_);  // a new string of its own size (moving a short one
    pending_.swap(kept);                 // into pending_ would keep pending_'s room)
    searched_ -= start_;
    start_ = 0;
  }
}

bool LinkReader::has_message() const {
  return !overflowed_ &&
         pending_.find(kMessageEnd, std::max(start_, searched_)) != std::string::npos;
}

std::vector<LinkMessage> LinkReader::take(std::string_view bytes) {
  add(bytes);
  std::vector<LinkMessage> messages;
  while (std::optional<LinkMessage> message = next()) messages.push_back(std::move(*message));
  return messages;
}

bool LinkReader::in_message() const {
  return held() > 0;
}

void LinkReader::check_size() {
  // Only the message at the front can be known to be too long: one whose end has not come
  // within the limit.
  const size_t limit_end = start_ + kLargestMessage;
  if (pending_.size() < limit_end) return;
  const size_t end = pending_.find(kMessageEnd, std::max(start_, searched_));
  if (end != std::string::npos && end + kMessageEnd.size() <= limit_end) return;
  overflowed_ = true;
  pending_.clear();
  pending_.shrink_to_fit();
  start_ = searched_ = 0;
}

}  // namespace qv::central
