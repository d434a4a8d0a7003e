// The texts the program shows, kept in English in the code and translated where they are shown.
//
// The core has no Qt, so it only names its texts: QV_PHRASE(context, text) marks a text for
// Qt's translation tools (lupdate reads it as QT_TRANSLATE_NOOP). translated() asks the
// translator the program set (the Qt side looks each phrase up in the user's language);
// without one, a phrase is its English text. Texts take their values as %1, %2, ... and a
// number as %n, as Qt's do, so that translators see one notation.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qv::ui {

struct Phrase {
  const char* context;  // where the text is shown: "Menu", "List", "Page", ...
  const char* source;   // the English text, UTF-8
};

#define QV_PHRASE(context, source) \
  ::qv::ui::Phrase {               \
    context, source                \
  }

// Looks a phrase up: its text in the user's language (%n may stay in it).
using Translator = std::function<std::u16string(const Phrase& phrase, int n)>;

// Set once at start-up, before any other thread runs; a null translator gives the English texts.
void set_translator(Translator translator, std::u16string language);

// The phrase in the user's language; %n becomes n when n >= 0.
std::u16string translated(const Phrase& phrase, int n = -1);
// The same, with %1, %2, ... replaced by the values, in one pass.
std::u16string translated(const Phrase& phrase, std::initializer_list<std::u16string_view> values,
                          int n = -1);

// The language the texts are shown in, as a page's lang attribute names it ("en", "de").
const std::u16string& text_language();

// The English text of a phrase with %1, %2, ... and %n replaced (what the trace writes).
std::u16string english(const Phrase& phrase, std::initializer_list<std::u16string_view> values = {},
                       int n = -1);

// %1, %2, ... (and %n by n when n >= 0) replaced in text, in one pass.
std::u16string with_values(std::u16string_view text,
                           std::initializer_list<std::u16string_view> values, int n = -1);

}  // namespace qv::ui
