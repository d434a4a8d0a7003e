// osprel's search window: the search text, four sort orders, sixteen categories and the filter
// check box. It writes the address template the search fills in ("<search>" and "<page>"), and
// the filter becomes the search's filter setting.
#include <string>
#include <vector>

#include "platform/text/encoding.h"
#include "plugins/common/window/window_export.h"
#include "plugins/common/window/window_texts.h"
#include "plugins/osprel/search.h"

namespace qv::plugin::osprel {
namespace {

// These are the positions of the sort selector, the category selector and the check box among the
// gadgets, which are also their positions in the values that extra_parameters and confirmed
// receive.
enum : size_t { kSortSelector = 3, kCategorySelector = 5, kFilterBox = 6 };

// The entries run parallel to kSortValues, so a sort selector index picks its address word.
// "standart" is the word search_address takes as its default pattern.
constexpr WindowText kSortTexts[] = {kBestMatchText,
                                     {53, u"Most interesting", u"Interessanteste"},
                                     {54, u"Most popular", u"Beliebteste"},
                                     kNewestText};
constexpr std::u16string_view kSortValues[] = {u"standart", u"most_interesting", u"most_popular",
                                               u"newest"};

// "All" is absent here because gadgets puts kAllCategoriesText first. This is why kCategoryValues
// is one entry longer, as the static_assert checks.
constexpr WindowText kCategoryTexts[] = {
    {56, u"Comedy", u"Comedy"},
    {57, u"Wheels & Wings", u"Autos & Flugzeuge"},
    {58, u"Entertainment", u"Unterhaltung"},
    {59, u"Sports", u"Sport"},
    {60, u"News", u"Nachrichten"},
    {61, u"Video Games", u"Videospiele"},
    {62, u"Tips & Guides", u"Tipps & Anleitungen"},
    {63, u"Pets & Animals", u"Tiere"},
    {64, u"Art & Animation", u"Kunst & Animation"},
    {65, u"Advertisements", u"Werbung"},
    {66, u"People & Stories", u"Leute & Geschichten"},
    {67, u"Travel & Outdoors", u"Reisen & Natur"},
    {68, u"Music & Dance", u"Musik & Tanz"},
    {69, u"Internet & Technology", u"Internet & Technik"},
    {70, u"Adult", u"Erwachsene"},
};
constexpr std::u16string_view kCategoryValues[] = {u"All",
                                                   u"comedy",
                                                   u"wheels_and_wings",
                                                   u"entertainment",
                                                   u"sports",
                                                   u"news",
                                                   u"video_games",
                                                   u"video_tips_and_guides",
                                                   u"pets_and_animals",
                                                   u"art_and_animation",
                                                   u"advertisements",
                                                   u"people_and_stories",
                                                   u"travel_and_outdoors",
                                                   u"music_and_dance",
                                                   u"internet_and_technology",
                                                   u"adult"};
static_assert(std::size(kCategoryValues) == std::size(kCategoryTexts) + 1);

constexpr WindowText kFilterText{71, u"Family filter", u"Familienfilter"};

std::vector<WindowGadget> gadgets() {
  std::vector<std::u16string> sorts;
  for (const WindowText& text : kSortTexts) sorts.push_back(text_of(text));
  // Index 0 of the category selector is "All", matching kCategoryValues[0].
  std::vector<std::u16string> categories{text_of(kAllCategoriesText)};
  for (const WindowText& text : kCategoryTexts) categories.push_back(text_of(text));
  return {
      {dialog::kLabel, 20, 43, 100, 18, text_of(kSearchForText)},
      {dialog::kTextField, 120, 41, 160, 20},
      {dialog::kLabel, 20, 64, 100, 20, text_of(kSortText)},
      {dialog::kSelector, 120, 62, 160, 300, {}, sorts, 0, true},
      {dialog::kLabel, 20, 85, 100, 20, text_of(kCategoryText)},
      {dialog::kSelector, 120, 83, 160, 300, {}, categories, 0, true},
      {dialog::kCheckBox, 120, 104, 160, 18, text_of(kFilterText), {}, search_filter(), true},
      {dialog::kConfirmButton, 20, 124, 129, 20, text_of(kConfirmText)},
      {dialog::kCancelButton, 151, 124, 129, 20, text_of(kCancelText)},
  };
}

// Here is a worked set of cases. "All" with "standart" and the filter on returns "standart", so
// the search builds its default pattern from the stored filter. "All" with "standart" and the
// filter off returns "tags/<search>/page-<page>/?filters=0". "All" with "newest" and the filter on
// returns "f/tags/<search>/newest/page-<page>/?filters=1". "comedy" with "most_popular" and the
// filter off returns "tags/comedy/<search>/most_popular/page-<page>/?filters=0".
std::u16string extra_parameters(const std::vector<intptr_t>& values) {
  const std::u16string sort(pick(kSortValues, values[kSortSelector]));
  const std::u16string category(pick(kCategoryValues, values[kCategorySelector]));
  const std::u16string filter = values[kFilterBox] ? u"1" : u"0";
  if (category == u"All") {
    if (sort == u"standart") {
      return filter == u"1" ? u"standart" : u"tags/<search>/page-<page>/?filters=0";
    }
    return u"f/tags/<search>/" + sort + u"/page-<page>/?filters=" + filter;
  }
  return u"tags/" + category + u"/<search>/" + sort + u"/page-<page>/?filters=" + filter;
}

// This stores the check box as 1 or 0 for the default address that search_address builds when the
// template is "standart".
void confirmed(const std::vector<intptr_t>& values) {
  set_search_filter(values[kFilterBox] ? 1 : 0);
}

}  // namespace

const SearchWindowSite& search_window() {
  static const SearchWindowSite site{.title = u"Brelvane\u00ae  Reelhound - Osprel",
                                     .gadgets = gadgets,
                                     .extra_parameters = extra_parameters,
                                     .extra_parameter_bytes = 10000,
                                     .confirmed = confirmed};
  return site;
}

}  // namespace qv::plugin::osprel
