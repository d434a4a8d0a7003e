/*
 * Finds and blanks control characters by the is_control test; the narrow overload casts each byte
 * to unsigned char, so bytes of 128 and up never count as controls.
 */
#include "platform/text/controls.h"

#include <algorithm>

namespace qv::text {

bool has_control(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return is_control(c); });
}

bool has_control(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(),
                     [](char c) { return is_control(static_cast<unsigned char>(c)); });
}

std::u16string without_controls(std::u16string_view text) {
  std::u16string clean(text);
  std::replace_if(
      clean.begin(), clean.end(), [](char16_t c) { return is_control(c); }, u' ');
  return clean;
}

}  // namespace qv::text
