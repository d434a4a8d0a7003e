/*
 * Checks and reads the agent's messages: fields are split at code 3, the kind comes from field 1,
 * and well_formed_message must pass before read_agent_message takes out the entry identifier and
 * payload. For a SONG message, song_versions splits the payload at code 1 into a head and
 * versions, and each version at code 2 into title, address and seconds; store_versions then copies
 * them into a VersionList from slot 1 on. info_top_page picks the best video's page out of an INFO
 * payload.
 */
#include "ui/core/songs/agent_messages.h"

#include <algorithm>

#include "common/html_decode.h"
#include "common/markers.h"
#include "platform/text/controls.h"

namespace qv::ui {
namespace {

// Code 3 parts a message's fields, code 1 a SONG payload's versions, and code 2 a version's
// sub-fields.
constexpr std::u16string_view kFieldSeparator = u"\x03";
constexpr char16_t kVersionSeparator = 1;
constexpr std::u16string_view kVersionFieldSeparator = u"\x02";

constexpr std::u16string_view kMessageEnd = u"\x07";
// The counts include the last field, which holds code 7 alone: a SONG message is kind, identifier,
// payload and end.
constexpr size_t kInfoFields = 6;
constexpr size_t kSongFields = 4;
constexpr size_t kVersionFields = 3;

// True when some character is a control character not listed in allowed; this lets an INFO payload
// keep its line breaks.
bool has_control_but(std::u16string_view text, std::u16string_view allowed) {
  return std::any_of(text.begin(), text.end(), [allowed](char16_t c) {
    return text::is_control(c) && allowed.find(c) == std::u16string_view::npos;
  });
}

bool plain(std::u16string_view text) {
  return !text::has_control(text);
}

// A version payload: a head of three plain fields, versions of three plain sub-fields, each
// field followed by code 1; after the last code 1 at most a version cut short (which is not
// read).
bool well_formed_versions(std::u16string_view payload) {
  const std::vector<std::u16string> fields =
      split_fields(payload, std::u16string_view(&kVersionSeparator, 1));
  for (size_t i = 0; i < fields.size(); ++i) {
    const bool last = i + 1 == fields.size();
    // The first three fields form the head and only need to be plain; a head field that is also
    // the last one falls through to the version check below.
    if (i < 3 && !last) {
      if (!plain(fields[i])) return false;
      continue;
    }
    const std::vector<std::u16string> parts = split_fields(fields[i], kVersionFieldSeparator);
    // Every version needs exactly three parts; only the last field, the text after the last code
    // 1, may hold fewer, so a trailing title and address alone pass while four parts fail.
    const bool whole = parts.size() == kVersionFields || (last && parts.size() < kVersionFields);
    if (!whole || !std::all_of(parts.begin(), parts.end(), plain)) return false;
  }
  return true;
}

}  // namespace

bool well_formed_message(std::u16string_view text) {
  const std::vector<std::u16string> fields = split_fields(text, kFieldSeparator);
  // Any kind but INFO is checked as a SONG message; read_agent_message only calls this for the two
  // known kinds.
  const bool info = fields[0] == u"INFO 1.0";
  const size_t count = info ? kInfoFields : kSongFields;
  if (fields.size() != count || fields.back() != kMessageEnd) return false;
  // Every field before the end marker except the payload must be plain: for a SONG message (count
  // 4) i runs from 0 to 2 and skips i = 2, the payload.
  for (size_t i = 0; i + 1 < count; ++i) {
    const bool payload = i + 2 == count;
    if (!payload && !plain(fields[i])) return false;
  }
  const std::u16string& payload = fields[count - 2];
  return info ? !has_control_but(payload, u"\n\r") : well_formed_versions(payload);
}

std::optional<AgentMessage> read_agent_message(std::u16string_view text) {
  const std::u16string kind = field_at(text, kFieldSeparator, 1);
  // Other kinds skip the check and are turned down below, so an HTTP request is never read as a
  // message.
  if ((kind == u"SONG 1.0" || kind == u"INFO 1.0") && !well_formed_message(text)) {
    return std::nullopt;
  }
  AgentMessage message;
  if (kind == u"SONG 1.0") {
    message.kind = AgentMessageKind::song;
    message.payload = field_at(text, kFieldSeparator, 3);
  } else if (kind == u"INFO 1.0") {
    message.kind = AgentMessageKind::info;
    message.payload = field_at(text, kFieldSeparator, 5);
  } else {
    return std::nullopt;
  }
  // Entries are numbered from 1, so the 0 given for a field that is no number matches none of
  // them.
  message.entry_id = entry_id_of(field_at(text, kFieldSeparator, 2));
  return message;
}

int entry_id_of(std::u16string_view text) {
  // Nine digits at most keep id * 10 + digit within an int: 999999999 is the largest value.
  if (text.empty() || text.size() > 9) return 0;
  int id = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return 0;
    id = id * 10 + (c - u'0');
  }
  return id;
}

std::u16string info_top_page(std::u16string_view payload) {
  return trim_white_space(field_at(payload, u"\n", 2));
}

int seconds_of(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // The value is capped at one billion as soon as it passes it, so a long run of digits cannot
    // overflow; "  12" gives 12 and "abc" gives 0.
    if (value > 1'000'000'000) return 1'000'000'000;
  }
  return static_cast<int>(value);
}

std::optional<std::vector<Version>> song_versions(std::u16string_view payload) {
  const size_t separators = count_of(payload, std::u16string_view(&kVersionSeparator, 1));
  if (separators < 2) return std::nullopt;
  const std::vector<std::u16string> fields =
      split_fields(payload, std::u16string_view(&kVersionSeparator, 1));
  std::vector<Version> versions;
  // Field n (from 1) is fields[n - 1]; only fields followed by a code 1 count.
  for (size_t n = 4; n <= separators; ++n) {
    const std::vector<std::u16string> parts = split_fields(fields[n - 1], kVersionFieldSeparator);
    Version version;
    // The title's references are decoded once (no percent step: "100% Rain" is no escape); a
    // control character that decoding brings out drops the version, as one before it would
    // have dropped the message.
    version.title = decode_html_text(parts[0]);
    if (parts.size() > 1) version.address = parts[1];
    if (parts.size() > 2) version.seconds = seconds_of(parts[2]);
    // Only this version is dropped, not the list, when its address is empty or its title or
    // address holds a control character.
    if (version.address.empty() || !plain(version.title) || !plain(version.address)) continue;
    versions.push_back(std::move(version));
  }
  return versions;
}

void store_versions(VersionList& list, const std::vector<Version>& versions) {
  int slot = 1;
  for (const Version& version : versions) {
    // Slot 0 is never filled here, so at most kVersionSlots - 1 versions are kept.
    if (slot >= kVersionSlots) break;
    list.slot[static_cast<size_t>(slot++)] = version;
  }
  // Slots that held a longer earlier list are cleared up to the old count; with three versions,
  // slots 1 to 3 are filled and count becomes 4.
  for (int rest = slot; rest < list.count && rest < kVersionSlots; ++rest) {
    list.slot[static_cast<size_t>(rest)] = {};
  }
  list.count = slot;
}

}  // namespace qv::ui
