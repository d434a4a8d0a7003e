// Percent-encoding of text that goes into a web address.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Letters, digits and the characters of keeps stay; every other character becomes the bytes of
// its UTF-8 form (a surrogate pair counts as one character), each written as "%" and two
// upper-case hexadecimal digits.
std::u16string percent_encode_utf8(std::u16string_view text, std::u16string_view keeps);

// A name as a path segment of a music site's address: spaces as "+" (the site's own way of
// writing them), and every other character but letters, digits and - . _ ~ percent-encoded, so
// that "/", "?", "#", "%" and "+" in a name stay part of it.
std::u16string path_segment_name(std::u16string_view name);

}  // namespace qv
