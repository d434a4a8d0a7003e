// tarvik's search window: the search text, seven sort orders and the site's 24 channels. The
// search reads "&searchChannelID=<number>&searchChannel=<name>&searchOrder=<sort>".
#include <string>
#include <vector>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/window/window_export.h"
#include "plugins/common/window/window_texts.h"

namespace qv::plugin::tarvik {
namespace {

// The gadgets in the order of their values.
enum : size_t { kSortSelector = 3, kCategorySelector = 5 };

// The sort selector lists these texts in this order; each position sends its value.
constexpr WindowText kSortTexts[] = {kBestMatchText, kNewestText,        kMostViewedText,
                                     kTopRatedText,  kMostDiscussedText, kTitleText,
                                     kLengthText};
constexpr std::u16string_view kSortValues[] = {u"0", u"5", u"10", u"2", u"7", u"1", u"3"};

// The site's channels at positions 1 to 24 (position 0: all channels).
constexpr std::u16string_view kCategories[] = {
    u"Animation",      u"Autos & Verkehr",  u"Crazy",   u"Dating",      u"Erotik",
    u"Events",         u"Familie",          u"Hobbies", u"Humor",       u"Kunst",
    u"Kurzfilme",      u"Lernen & Bildung", u"Leute",   u"Mode",        u"Musik",
    u"News & Politik", u"Urlaub & Reisen",  u"Sport",   u"Tiere",       u"Unterhaltung",
    u"Videoblogging",  u"Videospiele",      u"Werbung", u"Wissenschaft"};

std::vector<WindowGadget> gadgets() {
  std::vector<std::u16string> sorts;
  for (const WindowText& text : kSortTexts) sorts.push_back(text_of(text));
  std::vector<std::u16string> categories{text_of(kAllCategoriesText)};
  for (std::u16string_view name : kCategories) categories.emplace_back(name);
  return {
      {dialog::kLabel, 20, 45, 100, 18, text_of(kSearchForText)},
      {dialog::kTextField, 120, 43, 160, 20},
      {dialog::kLabel, 20, 67, 100, 20, text_of(kSortText)},
      {dialog::kSelector, 120, 65, 160, 300, {}, sorts, 0, true},
      {dialog::kLabel, 20, 89, 100, 20, text_of(kCategoryText)},
      {dialog::kSelector, 120, 87, 160, 300, {}, categories, 0, true},
      {dialog::kConfirmButton, 20, 113, 129, 20, text_of(kConfirmText)},
      {dialog::kCancelButton, 151, 113, 129, 20, text_of(kCancelText)},
  };
}

std::u16string extra_parameters(const std::vector<intptr_t>& values) {
  const std::u16string_view sort = pick(kSortValues, values[kSortSelector]);
  intptr_t category = values[kCategorySelector];
  if (category < 0 || category > static_cast<intptr_t>(std::size(kCategories))) category = 0;
  const std::u16string name =
      category == 0 ? std::u16string() : replace_all(kCategories[category - 1], u" & ", u"+%26+");
  // The site numbers its last two channels the other way round.
  const intptr_t number = category == 24 ? 23 : category == 23 ? 26 : category;
  return u"&searchChannelID=" + text::from_ansi(std::to_string(number)) + u"&searchChannel=" +
         name + u"&searchOrder=" + std::u16string(sort);
}

}  // namespace

const SearchWindowSite& search_window() {
  static const SearchWindowSite site{.title = u"Brelvane\u00ae  Reelhound - Tarvik",
                                     .gadgets = gadgets,
                                     .extra_parameters = extra_parameters,
                                     .extra_parameter_bytes = 1000};
  return site;
}

}  // namespace qv::plugin::tarvik
