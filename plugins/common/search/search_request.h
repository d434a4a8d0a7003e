// Pieces the site searches build their requests and read their pages with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/download.h"

namespace qv::plugin {

// The search text made safe for a query value: "%" "\"" "&" "?" "=" "+" "#" "/" as their
// percent escapes (in that order), then every space as "+".
std::u16string escape_search_text(std::u16string_view text);

// GET of url with the plug-in's DownloadToMemory. The URL is first turned into its UTF-8 bytes
// (UNItoUTF8); bytes above 127 go on the wire percent-escaped.
void fetch_url(std::u16string_view url, DownloadRecord& record);

// POST of form (its UTF-8 bytes) to host:80 path on the plug-in's session.
void post_form_to(std::u16string_view host, std::u16string_view path, std::u16string_view form,
                  DownloadRecord& record);

// The received body as text: UTF-8 up to its first zero byte, within its length.
std::u16string page_text(const DownloadRecord& record);

// The lines of text (split at newlines, a carriage return before one dropped).
std::vector<std::u16string> text_lines(std::u16string_view text);

// The lines of text (split at carriage returns and newlines), each trimmed of spaces and tabs,
// empty ones left out.
std::vector<std::u16string> non_empty_lines(std::u16string_view text);

// The items of a page that marks each item's start with marker: each runs from its marker
// (less its first skip characters) up to the next marker or the end of the page.
std::vector<std::u16string_view> items_at_marker(std::u16string_view page,
                                                 std::u16string_view marker, size_t skip);

// The positions of the lines that hold item_start, up to the first line that holds page_end
// (an empty page_end: to the last line).
std::vector<size_t> item_lines(const std::vector<std::u16string>& lines,
                               std::u16string_view item_start, std::u16string_view page_end);

// text trimmed of spaces and tabs.
std::u16string trim_blanks(std::u16string_view text);

// url made absolute on host: kept when it starts with "http://", else "http://" + host, a "/"
// when url lacks one, and url.
std::u16string absolute_url(std::u16string_view host, std::u16string_view url);

// "&amp;", "&quot;" and "&#039;" back to the characters they stand for.
std::u16string unescape_attribute(std::u16string_view text);

// Every character of chars removed from text.
std::u16string without_chars(std::u16string_view text, std::u16string_view chars);

}  // namespace qv::plugin
