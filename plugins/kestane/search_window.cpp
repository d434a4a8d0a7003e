// kestane's search window: the search text and three sort orders. The search reads the sort
// alone ("standart" adds nothing to its request).
#include <string>
#include <vector>

#include "plugins/common/window/window_export.h"
#include "plugins/common/window/window_texts.h"

namespace qv::plugin::kestane {
namespace {

// The selector's position in gadgets() is label, text field, label, selector, so its index is 3.
// Moving a gadget means changing this value.
enum : size_t { kSortSelector = 3 };

// Must line up one for one with kSortValues. For example, position 1 shows entry 53 and sends
// "&sortBy=viewSummaryTotal7Day".
constexpr WindowText kSortTexts[] = {
    kBestMatchText, {53, u"Most viewed this week", u"Diese Woche meistgesehen"}, kNewestText};
constexpr std::u16string_view kSortValues[] = {u"standart", u"&sortBy=viewSummaryTotal7Day",
                                               u"&sortBy=create"};

std::vector<WindowGadget> gadgets() {
  std::vector<std::u16string> sorts;
  for (const WindowText& text : kSortTexts) sorts.push_back(text_of(text));
  return {
      {dialog::kLabel, 20, 45, 100, 18, text_of(kSearchForText)},
      {dialog::kTextField, 120, 43, 160, 20},
      {dialog::kLabel, 20, 67, 100, 20, text_of(kSortText)},
      {dialog::kSelector, 120, 65, 160, 300, {}, sorts, 0, true},
      {dialog::kConfirmButton, 20, 113, 129, 20, text_of(kConfirmText)},
      {dialog::kCancelButton, 151, 113, 129, 20, text_of(kCancelText)},
  };
}

// pick turns a position outside the three entries into "standart", which fetch_page then leaves
// out of the request. For example, position 2 gives "&sortBy=create".
std::u16string extra_parameters(const std::vector<intptr_t>& values) {
  return std::u16string(pick(kSortValues, values[kSortSelector]));
}

}  // namespace

const SearchWindowSite& search_window() {
  static const SearchWindowSite site{.title = u"Brelvane\u00ae  Reelhound - KESTANE",
                                     .gadgets = gadgets,
                                     .extra_parameters = extra_parameters,
                                     .extra_parameter_bytes = 1000};
  return site;
}

}  // namespace qv::plugin::kestane
