// Control characters in text that comes from outside: codes 0-31 and 127. The system's own
// messages and job texts use some of them as separators (codes 1, 2, 3, 7, line feeds), so a text
// from a site, a feed or a peer never keeps one once the programs take it as their own.
#pragma once

#include <string>
#include <string_view>

namespace qv::text {

constexpr bool is_control(char32_t c) {
  return c < 32 || c == 127;
}

bool has_control(std::u16string_view text);
bool has_control(std::string_view bytes);

// The text with every control character replaced by a space.
std::u16string without_controls(std::u16string_view text);

}  // namespace qv::text
