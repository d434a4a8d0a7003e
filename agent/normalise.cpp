/*
 * Text helpers that split 'artist - title' texts at a separator character, strip bracket groups
 * and unify the dashes of playlist pages; each one works on a copy of its input.
 */
#include "agent/normalise.h"

#include <array>

#include "common/markers.h"

namespace qv::agent {
namespace {

constexpr char16_t kDecodedMdash = 151;

// Removes every repetition of the first group opened by `open` and closed by the next `close`.
std::u16string remove_first_group(std::u16string_view text, char16_t open, char16_t close) {
  const std::u16string open_text(1, open);
  const std::u16string close_text(1, close);
  const std::u16string inner = text_between(text, open_text, close_text);
  // An empty or missing group leaves the text as it is; otherwise "Song (HD) x (HD)" becomes "Song
  // x ", with every copy of "(HD)" gone.
  if (inner.empty()) return std::u16string(text);
  return replace_all(text, open_text + inner + close_text, u"");
}

}  // namespace

bool is_title_separator(char16_t c) {
  return c == u'-' || c == u'~' || c == u':' || c == u'\u2013' || c == kDecodedMdash;
}

std::u16string search_text_alias(std::u16string_view search_text) {
  return replace_all(search_text, kStylisedPerformer, kPlainPerformer);
}

std::u16string title_part(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size() && !is_title_separator(text[at])) ++at;
  if (at < text.size()) {
    std::u16string kept = trim_spaces(text.substr(at + 1));
    // For "Artist - Song" this gives "Song"; for "Artist -" nothing is left, so the whole text is
    // returned.
    if (!kept.empty()) return kept;
  }
  return std::u16string(text);
}

std::u16string artist_part(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size() && !is_title_separator(text[at])) ++at;
  return trim_spaces(text.substr(0, at));
}

std::u16string remove_brackets(std::u16string_view title) {
  return remove_first_group(remove_first_group(title, u'(', u')'), u'[', u']');
}

std::u16string clean_playlist_page(std::u16string_view page) {
  static constexpr std::array<std::u16string_view, 8> kDashes{
      u"&#8211;", u"&#x2013;", u"&ndash;", u"&#x2014;", u"&#8212;", u"&mdash;", u"\u0097", u"~"};
  // This runs before the dashes are unified, so only the form with an ASCII hyphen is removed.
  std::u16string text = replace_all(page, u"Playlist -", u"");
  for (const std::u16string_view dash : kDashes) text = replace_all(text, dash, u"-");
  // Entity dashes written beside a hyphen become "--" after the loop; this folds such pairs into
  // one hyphen.
  text = replace_all(text, u"--", u"-");
  text = replace_all(text, u"</td><td headers=\"pltab1title\">", u" - ");
  text = replace_all(text, u"</td><td headers=\"pltab2title\">", u" - ");
  return text;
}

}  // namespace qv::agent
