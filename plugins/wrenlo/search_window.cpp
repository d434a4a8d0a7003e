// wrenlo's search window: the search text, five sort orders and twenty categories. The search
// reads "<sort>,<category>".
#include <string>
#include <vector>

#include "plugins/common/window/window_export.h"
#include "plugins/common/window/window_texts.h"

namespace qv::plugin::wrenlo {
namespace {

// These are the positions of the sort and category selectors in the list that gadgets returns
// (label, field, label, selector, label, selector). They index the values passed to
// extra_parameters, so reordering the gadgets means updating them.
enum : size_t { kSortSelector = 3, kCategorySelector = 5 };

// Texts and values match by position; for example, the third sort text shown sends meistgesehen.
constexpr WindowText kSortTexts[] = {kBestMatchText, kNewestText, kMostViewedText, kTopRatedText,
                                     kMostDiscussedText};
constexpr std::u16string_view kSortValues[] = {u"bestertreffer", u"neu", u"meistgesehen", u"beste",
                                               u"meistkommentiert"};

// The categories after "all" (position 0), with the site's numbers.
constexpr WindowText kCategoryTexts[] = {
    {60, u"Autos & Vehicles", u"Autos & Fahrzeuge"},
    {61, u"Film & Animation", u"Film & Animation"},
    {62, u"Music", u"Musik"},
    {63, u"Comedy", u"Comedy"},
    {64, u"Entertainment", u"Unterhaltung"},
    {65, u"News & Politics", u"Nachrichten & Politik"},
    {66, u"Sports", u"Sport"},
    {67, u"Travel & Events", u"Reisen & Events"},
    {68, u"Pets & Animals", u"Tiere"},
    {69, u"People & Blogs", u"Leute & Blogs"},
    {70, u"Education", u"Bildung"},
    {71, u"Science & Technology", u"Wissenschaft & Technik"},
    {72, u"Gaming", u"Spiele"},
    {73, u"Howto & Style", u"Anleitungen & Stil"},
    {74, u"Nonprofits & Activism", u"Gemeinn\u00fctziges"},
    {75, u"Shows", u"Sendungen"},
    {76, u"Trailers", u"Trailer"},
    {77, u"Short Films", u"Kurzfilme"},
    {78, u"Other", u"Sonstiges"},
};
// Position 0 is all (searchall), and position i pairs with kCategoryTexts[i-1]. The site's numbers
// do not follow the list: Music at position 3 sends 2, Nonprofits sends 17 and Other sends 30.
constexpr std::u16string_view kCategoryValues[] = {
    u"searchall", u"28", u"1",  u"2",  u"3",  u"4",  u"5",  u"6",  u"7",  u"8",
    u"9",         u"10", u"11", u"12", u"13", u"17", u"14", u"15", u"16", u"30"};
// Keeps the value list exactly one entry longer than the text list, to make room for the leading
// all entry.
static_assert(std::size(kCategoryValues) == std::size(kCategoryTexts) + 1);

// The sort selector holds the five sort texts. The category selector starts with the
// all-categories text, followed by the nineteen categories, so its positions line up with
// kCategoryValues. Both selectors start at position 0.
std::vector<WindowGadget> gadgets() {
  std::vector<std::u16string> sorts;
  for (const WindowText& text : kSortTexts) sorts.push_back(text_of(text));
  std::vector<std::u16string> categories{text_of(kAllCategoriesText)};
  for (const WindowText& text : kCategoryTexts) categories.push_back(text_of(text));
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

// Builds "<sort>,<category>" from the selected positions; for example, positions 2 and 3 give
// meistgesehen,2.
std::u16string extra_parameters(const std::vector<intptr_t>& values) {
  return std::u16string(pick(kSortValues, values[kSortSelector])) + u"," +
         std::u16string(pick(kCategoryValues, values[kCategorySelector]));
}

}  // namespace

// Built once. It hands the window code the title, the gadget builder and the parameter builder,
// with room for 1000 bytes of parameters.
const SearchWindowSite& search_window() {
  static const SearchWindowSite site{.title = u"Brelvane\u00ae  Reelhound - Tarvik",
                                     .gadgets = gadgets,
                                     .extra_parameters = extra_parameters,
                                     .extra_parameter_bytes = 1000};
  return site;
}

}  // namespace qv::plugin::wrenlo
