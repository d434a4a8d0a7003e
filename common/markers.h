// The text primitives every scraper is built on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The text between the first start_marker found at or after start_pos (1-based; 0 = from the
// start) and the next end_marker after it; empty when either marker is missing. The end marker
// is searched from end_skip characters into the content (0, or 1 for scrapers that skip one).
std::u16string text_between(std::u16string_view text, std::u16string_view start_marker,
                            std::u16string_view end_marker, size_t start_pos = 0,
                            size_t end_skip = 0);

// The fields of text separated by separator (an empty text gives one empty field).
std::vector<std::u16string> split_fields(std::u16string_view text, std::u16string_view separator);

// Field number index (1-based) of text split at separator; empty when there is no such field.
std::u16string field_at(std::u16string_view text, std::u16string_view separator, size_t index);

// Non-overlapping occurrences of needle, left to right (0 for an empty needle).
size_t count_of(std::u16string_view text, std::u16string_view needle);

// Every non-overlapping occurrence of from, left to right, replaced by to.
std::u16string replace_all(std::u16string_view text, std::u16string_view from,
                           std::u16string_view to);

// Leading and trailing space characters (code 32) removed.
std::u16string trim_spaces(std::u16string_view text);

// Leading and trailing spaces, tabs, carriage returns and line feeds removed.
std::u16string trim_white_space(std::u16string_view text);

}  // namespace qv
