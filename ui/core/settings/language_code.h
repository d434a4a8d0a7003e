// The language code: a lower-case language-country text such as "de-de" from the user's locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::ui {

// The locale names the code is built from; a name the system does not give is empty.
struct LocaleNames {
  std::optional<std::u16string> language_tag;          // a whole "ll-" language part
  std::optional<std::u16string> abbreviated_language;  // e.g. "de" or "DEU"
  std::optional<std::u16string> iso_country;           // two letters, e.g. "DE"
  std::optional<std::u16string> abbreviated_country;   // e.g. "DEU"
};

// Language part: the language tag when given; else the first two characters of the abbreviated
// language name followed by "-"; else empty. Country part: the ISO country when given; else the
// abbreviated country when it has exactly two characters; else empty. The code is both parts,
// lower-cased; a language part of just "-" without a country part gives an empty code.
std::u16string language_code(const LocaleNames& names);

// The names of a POSIX locale name "language[_territory][.codeset][@modifier]": the language
// as abbreviated language, the territory as ISO country. "C", "POSIX" and "" name nothing.
LocaleNames locale_names(std::string_view posix_locale);

// The user's locale name for messages: LC_ALL, else LC_MESSAGES, else LANG (the first one set
// and not empty).
std::string user_locale_name();

}  // namespace qv::ui
