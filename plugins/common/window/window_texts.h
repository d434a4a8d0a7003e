// The language table entries the search windows of the plug-ins share, with the built-in
// texts used where the table has none (no host set a language, or left the entry empty).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "plugins/common/window/search_window.h"

namespace qv::plugin {

struct WindowText {
  size_t entry;
  std::u16string_view english;
  std::u16string_view german;
};

inline std::u16string text_of(const WindowText& text) {
  return language_text(text.entry, text.english, text.german);
}

inline constexpr WindowText kSearchForText{2, u"Search for:", u"Suchbegriff:"};
inline constexpr WindowText kConfirmText{3, u"Search", u"Suchen"};
inline constexpr WindowText kCancelText{4, u"Cancel", u"Abbrechen"};
inline constexpr WindowText kSortText{5, u"Sort by:", u"Sortierung:"};
inline constexpr WindowText kCategoryText{6, u"Category:", u"Kategorie:"};
inline constexpr WindowText kAllCategoriesText{7, u"All categories", u"Alle Kategorien"};
inline constexpr WindowText kNewestText{15, u"Newest", u"Neueste"};
inline constexpr WindowText kTopRatedText{16, u"Top rated", u"Beste Bewertung"};
inline constexpr WindowText kTitleText{43, u"Title", u"Titel"};
inline constexpr WindowText kBestMatchText{48, u"Best match", u"Beste Treffer"};
inline constexpr WindowText kMostViewedText{50, u"Most viewed", u"Meistgesehen"};
inline constexpr WindowText kMostDiscussedText{51, u"Most discussed", u"Meistdiskutiert"};
inline constexpr WindowText kLengthText{52, u"Length", u"L\u00e4nge"};

// The item at position of list, or the first one for a position outside it.
template <typename List>
auto pick(const List& list, intptr_t position) {
  const bool inside = position >= 0 && static_cast<size_t>(position) < std::size(list);
  return list[inside ? static_cast<size_t>(position) : 0];
}

}  // namespace qv::plugin
