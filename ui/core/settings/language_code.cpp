/*
 * Turns the user's POSIX locale into a lower-case code such as "de-de". user_locale_name reads the
 * environment, locale_names splits the name, and language_code joins the parts. locale_names fills
 * only abbreviated_language and iso_country, so from a POSIX name the code is the first two
 * letters of the language, then "-", then the territory.
 */
#include "ui/core/settings/language_code.h"

#include <cstdlib>

#include "platform/text/lowercase.h"

namespace qv::ui {

std::u16string language_code(const LocaleNames& names) {
  std::u16string language;
  if (names.language_tag && !names.language_tag->empty()) {
    language = *names.language_tag;
  } else if (names.abbreviated_language && !names.abbreviated_language->empty()) {
    // For example, "DEU" gives "DE-", which is lower-cased at the end.
    language = names.abbreviated_language->substr(0, 2) + u"-";
  }
  std::u16string country;
  if (names.iso_country && !names.iso_country->empty()) {
    country = *names.iso_country;
  } else if (names.abbreviated_country && names.abbreviated_country->size() == 2) {
    country = *names.abbreviated_country;
  }
  // Catches a language tag of just "-" with no country; when both parts are empty the result is
  // empty anyway.
  if (language == u"-" && country.empty()) return {};
  return text::to_lower(language + country);
}

LocaleNames locale_names(std::string_view posix_locale) {
  // The codeset and modifier are cut off first: "de_DE.UTF-8@euro" gives "de_DE", language "de",
  // country "DE".
  const std::string_view name = posix_locale.substr(0, posix_locale.find_first_of(".@"));
  LocaleNames names;
  if (name.empty() || name == "C" || name == "POSIX") return names;
  const size_t underscore = name.find('_');
  const std::string_view language = name.substr(0, underscore);
  if (!language.empty())
    names.abbreviated_language = std::u16string(language.begin(), language.end());
  // "de_" gives no country, and "de" alone gives only the language.
  if (underscore != std::string_view::npos && underscore + 1 < name.size()) {
    const std::string_view territory = name.substr(underscore + 1);
    names.iso_country = std::u16string(territory.begin(), territory.end());
  }
  return names;
}

std::string user_locale_name() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to "" is skipped, so LC_ALL= does not hide LC_MESSAGES or LANG.
    if (value && *value) return value;
  }
  return {};
}

}  // namespace qv::ui
