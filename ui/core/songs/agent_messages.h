// The agent's answers as the page server receives them: "INFO 1.0" names the page of the best
// video, "SONG 1.0" lists the versions. Fields are parted by code 3 and a message ends with
// code 3, code 7.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/songs/song_map.h"

namespace qv::ui {

enum class AgentMessageKind { song, info };

struct AgentMessage {
  AgentMessageKind kind = AgentMessageKind::info;
  int entry_id = 0;        // field 2; 0 when it is no identifier
  std::u16string payload;  // "SONG 1.0": field 3; "INFO 1.0": field 5 (empty when missing)
};

// The message when field 1 of the text names one and the message is well formed (see
// well_formed_message); nothing for anything else (an HTTP request, a malformed message).
std::optional<AgentMessage> read_agent_message(std::u16string_view text);

// Whether a message has its kind's fields and no control character where none may stand: an
// "INFO 1.0" six fields (the payload may hold line feeds and carriage returns), a "SONG 1.0"
// four (its payload codes 1 and 2: each version exactly three sub-fields, what follows the last
// code 1 at most three), both ending with the field that holds code 7 alone. An agent whose fields
// carry a separator cannot make one message read as another, or shift the fields of its versions.
bool well_formed_message(std::u16string_view text);

// A song entry identifier: decimal digits only, at most nine of them; 0 for anything else.
int entry_id_of(std::u16string_view text);

// The page address of the best video in an "INFO 1.0" payload: line 2, trimmed.
std::u16string info_top_page(std::u16string_view payload);

// The versions of a "SONG 1.0" payload: the payload's fields (parted by code 1) from the fourth
// up to the one before the last code 1, each split at code 2 into title, page address and
// seconds; titles are decoded from HTML once (decode_html_text, no percent step), and versions
// without an address, or whose decoded title holds a control character, are left out. Nothing
// when the payload holds fewer than two code 1 characters.
std::optional<std::vector<Version>> song_versions(std::u16string_view payload);

// Puts versions into the slots from 1 on (those beyond the last slot are dropped) and sets the
// count to the next free slot.
void store_versions(VersionList& list, const std::vector<Version>& versions);

// Leading decimal digits as seconds (leading spaces skipped); 0 when there are none.
int seconds_of(std::u16string_view text);

}  // namespace qv::ui
