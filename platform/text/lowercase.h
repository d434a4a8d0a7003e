// Lower-casing by Unicode's simple case mapping, code point by code point.
#pragma once

#include <string>
#include <string_view>

namespace qv::text {

std::u16string to_lower(std::u16string_view text);

}  // namespace qv::text
