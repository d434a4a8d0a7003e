/*
 * Text helpers over UTF-16 views that return fresh strings. They cover searching between markers,
 * splitting text and picking fields, counting and replacing non-overlapping matches, and trimming.
 * field_at builds on split_fields, and both trims share one helper that takes the set of blank
 * characters.
 */
#include "common/markers.h"

namespace qv {

std::u16string text_between(std::u16string_view text, std::u16string_view start_marker,
                            std::u16string_view end_marker, size_t start_pos, size_t end_skip) {
  // The 1-based position becomes a 0-based index: with text "a[b]c[d]", markers "[" and "]" and
  // start_pos 4, the search starts at index 3 and returns "d".
  const size_t from = start_pos > 0 ? start_pos - 1 : 0;
  if (from > text.size()) return {};
  const size_t start = text.find(start_marker, from);
  if (start == std::u16string_view::npos) return {};
  const size_t content = start + start_marker.size();
  // end_skip moves the end search past the first characters of the content, so an end marker right
  // at the content's start is not taken.
  const size_t end = text.find(end_marker, content + end_skip);
  if (end == std::u16string_view::npos) return {};
  return std::u16string(text.substr(content, end - content));
}

std::vector<std::u16string> split_fields(std::u16string_view text, std::u16string_view separator) {
  std::vector<std::u16string> fields;
  if (separator.empty()) {
    fields.emplace_back(text);
    return fields;
  }
  size_t pos = 0;
  for (;;) {
    const size_t next = text.find(separator, pos);
    if (next == std::u16string_view::npos) {
      // A trailing separator leaves an empty last field: "a,,b," gives "a", "", "b" and "".
      fields.emplace_back(text.substr(pos));
      return fields;
    }
    fields.emplace_back(text.substr(pos, next - pos));
    pos = next + separator.size();
  }
}

std::u16string field_at(std::u16string_view text, std::u16string_view separator, size_t index) {
  // Index 0 never names a field, so it returns empty without splitting.
  if (index == 0) return {};
  std::vector<std::u16string> fields = split_fields(text, separator);
  return index <= fields.size() ? fields[index - 1] : std::u16string();
}

size_t count_of(std::u16string_view text, std::u16string_view needle) {
  if (needle.empty()) return 0;
  size_t count = 0;
  for (size_t pos = text.find(needle); pos != std::u16string_view::npos;
       pos = text.find(needle, pos + needle.size())) {
    ++count;
  }
  return count;
}

std::u16string replace_all(std::u16string_view text, std::u16string_view from,
                           std::u16string_view to) {
  if (from.empty()) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::u16string_view::npos;
       hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    // Searching resumes after the matched text in the input, so the replacement is never scanned
    // again; replacing "a" with "aa" still ends.
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

namespace {

std::u16string trimmed_of(std::u16string_view text, std::u16string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  // A text made only of blanks becomes empty.
  if (first == std::u16string_view::npos) return {};
  const size_t last = text.find_last_not_of(blanks);
  return std::u16string(text.substr(first, last - first + 1));
}

}  // namespace

std::u16string trim_spaces(std::u16string_view text) {
  return trimmed_of(text, u" ");
}

std::u16string trim_white_space(std::u16string_view text) {
  return trimmed_of(text, u" \t\r\n");
}

}  // namespace qv
