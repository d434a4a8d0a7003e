// The track lists the title-listing jobs and the playlist import answer with.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qv::agent {

// "<tracks>", one "<track>title</track>" per title in the given order, "</tracks>"; every line
// ends with "\n\r". Titles go in as they are, without any escaping.
std::u16string xml_track_list(std::span<const std::u16string> titles);

// The encoding of names and artists in the JSON track list: characters above 255 become "?",
// letters, digits and _ ! ~ ' ( ) * / : ; ? @ & = + , - . # $ stay, every other character
// becomes "%" and two upper-case hex digits. The result never needs JSON escaping.
std::u16string track_list_encode(std::u16string_view text);

// {"track":[{"name":"...","artist":"..."},...]} without white space: per title, the encoded
// title part (first parenthesised group removed) and the encoded artist part (empty when equal
// to the name); an entry that is already in the list is left out.
std::u16string json_track_list(std::span<const std::u16string> titles);

}  // namespace qv::agent
