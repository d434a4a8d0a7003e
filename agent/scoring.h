// Judging a candidate video's title against the search text of a job: the match key, the
// similarity, the all-words flag, the keyword filter and the official marker. All are pure
// functions; the title is the candidate's title after entity decoding.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qv::agent {

// The title of a plug-in's result record (its fifth line), trimmed of spaces and entity-decoded
// (decode_html_text: no percent step), every control character it then holds made a space: the
// title every judgement below is given, and the one that goes into answers.
std::u16string record_title(std::u16string_view record);

// The page address of a plug-in's result record (its third line), trimmed of spaces; empty when
// it is no outside web address (only http and https addresses of hosts that are not local or
// private, without control characters, are taken from a plug-in).
std::u16string record_page_url(std::u16string_view record);

// The text without every character below 256 that is not a space, a digit or an ASCII letter;
// nothing is put in their place, and characters from 256 up stay.
std::u16string match_key(std::u16string_view text);

// The share of the search text's words found in the title: hits divided by the number of spaces
// in the search text's key (taken after one space is appended, so " - " adds to the divisor).
// A search word counts when it occurs anywhere in the title's key, also inside a longer word.
float similarity(std::u16string_view title, std::u16string_view search_text);

// 1 when every word of the search text occurs in the title (as for similarity), else 0.
int all_words_flag(std::u16string_view title, std::u16string_view search_text);

// The words that mark covers, live recordings, karaoke, parodies, lessons and the like, in the
// order they are tested; plain lower-case substrings.
extern const std::array<std::u16string_view, 96> kRejectKeywords;

// 1 (accept) unless the lower-cased title contains a keyword that the lower-cased search text
// does not contain; 0 (reject) then.
int keyword_filter(std::u16string_view title, std::u16string_view search_text);

// 1 when the title says it is the official video.
int official_marker(std::u16string_view title);

}  // namespace qv::agent
