// Percent-coding of Last.fm query values, of the central server's query values and of outside
// sites' query values.
#pragma once

#include <string>
#include <string_view>

namespace qv::ui {

// A Last.fm query value: letters, digits and ! $ ' ( ) * , - . / : ; @ _ ~ stay; every other
// character below 128 becomes "%" and two upper-case hexadecimal digits; a character of 128 or
// above becomes its UTF-8 bytes, each written that way. So "&", "=", "+", "#", "%" and "?",
// which a web server reads as the query's own marks, reach it as part of the value.
std::u16string encode_query_value(std::u16string_view text);

// A query value of the central server, one character per code of the 8-bit code page: letters,
// digits and _ ! ~ ' ( ) * / : ; ? @ & = + , - . $ stay; a character above code 255 becomes
// "?"; every other one (and "#", which would end the address) becomes "%" and two upper-case
// hexadecimal digits of its code.
std::u16string encode_central_value(std::u16string_view text);

// A query value for an outside web site: letters, digits and - . _ ~ stay, everything else
// becomes its UTF-8 bytes, each as "%" and two upper-case hexadecimal digits.
std::u16string encode_component(std::u16string_view text);

}  // namespace qv::ui
