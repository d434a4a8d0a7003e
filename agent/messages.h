// The two answer messages the agent sends over its links.
#pragma once

#include <string>
#include <string_view>

namespace qv::agent {

inline constexpr char16_t kFieldSeparator = 1;     // inside job texts and version payloads
inline constexpr char16_t kSubFieldSeparator = 2;  // inside one version
inline constexpr char16_t kMessageSeparator = 3;   // between message fields
inline constexpr char16_t kMessageEnd = 7;         // last character of a message

// "INFO 1.0" 3 id 3 echoA 3 echoB 3 payload 3 7
std::u16string info_message(std::u16string_view answer_id, std::u16string_view echo_a,
                            std::u16string_view echo_b, std::u16string_view payload);

// "SONG 1.0" 3 id 3 payload 3 7
std::u16string song_message(std::u16string_view answer_id, std::u16string_view payload);

}  // namespace qv::agent
