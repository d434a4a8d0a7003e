// Percent-coding of Last.fm values, the language code, and the German texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "ui/core/settings/language_code.h"
#include "ui/core/text/percent_coding.h"

namespace qv::ui {
namespace {

TEST(EncodeQueryValueTest, KeepsTheListedCharactersAndEscapesTheRest) {
  const struct {
    std::u16string text;
    std::u16string encoded;
  } cases[] = {
      {u"Paper Moon", u"Paper%20Moon"},
      {u"AZaz09!$'()*,-./:;@_~", u"AZaz09!$'()*,-./:;@_~"},
      // The query's own marks would end or split the value: they go as escapes.
      {u"rock & zzz", u"rock%20%26%20zzz"},
      {u"a=1+1#2?", u"a%3D1%2B1%232%3F"},
      {u"\"%<>[\\]^`{|}", u"%22%25%3C%3E%5B%5C%5D%5E%60%7B%7C%7D"},
      {u"\t\x7F", u"%09%7F"},
      {u"Zoë", u"Zo%C3%AB"},
      {u"Мира", u"%D0%9C%D0%B8%D1%80%D0%B0"},
      {u"€", u"%E2%82%AC"},
      {u"\U0001F3B5", u"%F0%9F%8E%B5"},  // one character of four bytes
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_query_value(c.text), c.encoded);
}

TEST(LanguageCodeTest, LanguagePartThenCountryPart) {
  using N = LocaleNames;
  const struct {
    N names;
    std::u16string code;
  } cases[] = {
      {N{std::nullopt, u"DEU", u"DE", u"DEU"}, u"de-de"},
      {N{u"en-", u"ENU", u"US", std::nullopt}, u"en-us"},       // a language tag wins
      {N{std::nullopt, u"de", std::nullopt, u"AT"}, u"de-at"},  // two-letter abbreviation
      {N{std::nullopt, u"de", std::nullopt, u"AUT"}, u"de-"},   // three letters: no country
      {N{std::nullopt, std::nullopt, u"CH", std::nullopt}, u"ch"},
      {N{u"-", std::nullopt, std::nullopt, std::nullopt}, u""},
      {N{}, u""},
  };
  for (const auto& c : cases) EXPECT_EQ(language_code(c.names), c.code);
}

TEST(LanguageCodeTest, FromPosixLocaleNames) {
  const struct {
    const char* locale;
    std::u16string code;
  } cases[] = {
      {"de_DE.UTF-8", u"de-de"},
      {"en_US", u"en-us"},
      {"fr_CA.UTF-8@euro", u"fr-ca"},
      {"de", u"de-"},
      {"pt_BR@x", u"pt-br"},
      {"C", u""},
      {"C.UTF-8", u""},
      {"POSIX", u""},
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(language_code(locale_names(c.locale)), c.code) << c.locale;
}

TEST(LanguageCodeTest, TheUserLocaleIsTheFirstOfLcAllLcMessagesLang) {
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "de_AT.UTF-8", 1);
  setenv("LANG", "en_GB.UTF-8", 1);
  EXPECT_EQ(user_locale_name(), "de_AT.UTF-8");
  setenv("LC_ALL", "fr_FR", 1);
  EXPECT_EQ(user_locale_name(), "fr_FR");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(user_locale_name(), "en_GB.UTF-8");
}

// Every text the program shows has its German: no message of the translation is unfinished,
// empty, or left over from texts the code no longer has.
TEST(TranslationTest, GermanIsComplete) {
  std::ifstream file(std::string(QUAVERLY_SOURCE_DIR) + "/ui/translations/quaverly_de.ts");
  ASSERT_TRUE(file);
  const std::string ts((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::regex message("<message>[\\s\\S]*?</message>");
  size_t messages = 0;
  for (auto it = std::sregex_iterator(ts.begin(), ts.end(), message); it != std::sregex_iterator();
       ++it) {
    const std::string m = it->str();
    ++messages;
    EXPECT_EQ(m.find("type=\""), std::string::npos) << m;
    EXPECT_EQ(m.find("<translation></translation>"), std::string::npos) << m;
    EXPECT_NE(m.find("<translation>"), std::string::npos) << m;
  }
  EXPECT_GE(messages, 60u);
}

}  // namespace
}  // namespace qv::ui
