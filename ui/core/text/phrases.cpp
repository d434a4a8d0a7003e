/*
 * Keeps the process-wide translator and language, and fills values into phrase texts.
 * set_translator() writes the state that translated() and text_language() read. translated() takes
 * the translator's text, or the English source when there is no translator, and passes it to
 * with_values().
 */
#include "ui/core/text/phrases.h"

#include <string>
#include <vector>

#include "platform/text/encoding.h"

namespace qv::ui {
namespace {

struct TranslatorState {
  Translator translator;
  std::u16string language = u"en";
};

// A function-local static is built on first use, so the state exists before any caller reads it.
TranslatorState& state() {
  static TranslatorState s;
  return s;
}

}  // namespace

void set_translator(Translator translator, std::u16string language) {
  state().translator = std::move(translator);
  // An empty language falls back to "en", so a page's lang attribute is never empty.
  state().language = language.empty() ? u"en" : std::move(language);
}

const std::u16string& text_language() {
  return state().language;
}

std::u16string with_values(std::u16string_view text,
                           std::initializer_list<std::u16string_view> values, int n) {
  const std::vector<std::u16string_view> list(values);
  std::u16string out;
  out.reserve(text.size());
  // This is one pass, so inserted values are never scanned again and a value holding "%1" stays as
  // it is. "%1 of %n" with {"A"} and n 3 gives "A of 3". "%3" with two values, "%n" with n below 0
  // and a "%" at the end stay as text, and "%10" reads as %1 followed by "0".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size()) {
      const char16_t next = text[i + 1];
      if (next == u'n' && n >= 0) {
        out += text::utf8_to_utf16(std::to_string(n));
        ++i;
        continue;
      }
      if (next >= u'1' && next <= u'9' && static_cast<size_t>(next - u'1') < list.size()) {
        out += list[static_cast<size_t>(next - u'1')];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::u16string english(const Phrase& phrase, std::initializer_list<std::u16string_view> values,
                       int n) {
  return with_values(text::utf8_to_utf16(phrase.source), values, n);
}

std::u16string translated(const Phrase& phrase, int n) {
  return translated(phrase, {}, n);
}

std::u16string translated(const Phrase& phrase, std::initializer_list<std::u16string_view> values,
                          int n) {
  const Translator& translator = state().translator;
  if (!translator) return english(phrase, values, n);
  return with_values(translator(phrase, n), values, n);
}

}  // namespace qv::ui
