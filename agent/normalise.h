// Bringing song and video titles into a few fixed shapes: the performer alias of a search text,
// the artist and title parts of 'artist - title', bracket removal and the clean-up of
// downloaded playlist pages. Pure text functions; an empty input gives an empty output.
#pragma once

#include <string>
#include <string_view>

namespace qv::agent {

// True for the characters that part an artist from a title: "-", "~", ":", the en dash and the
// character 151 (the entity decoder's "&mdash;"). The decoder's "&ndash;" (150) is none.
bool is_title_separator(char16_t c);

// The performer's stylised name replaced everywhere (case-sensitively) by its plain spelling.
inline constexpr std::u16string_view kStylisedPerformer = u"Ja$per Vale";
inline constexpr std::u16string_view kPlainPerformer = u"Jasper Vale";
std::u16string search_text_alias(std::u16string_view search_text);

// What follows the first separator, trimmed of spaces; the whole input unchanged when that
// leaves nothing.
std::u16string title_part(std::u16string_view text);

// What precedes the first separator (or the whole text), trimmed of spaces; empty when the
// text starts with a separator.
std::u16string artist_part(std::u16string_view text);

// The first parenthesised group and then the first bracketed group removed, each with all its
// identical repetitions; empty groups and the spaces around a group stay.
std::u16string remove_brackets(std::u16string_view title);

// A downloaded playlist page with "Playlist -" removed, dashes unified to "-" and the two title
// cells of a playlist table row joined by " - ".
std::u16string clean_playlist_page(std::u16string_view page);

}  // namespace qv::agent
