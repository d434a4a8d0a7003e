// The search window of a plug-in (GetPageSearchEx, ClosePageSearchEx): a small dialog, drawn by
// the search dialog library and skinned by the skin library, in which the user types the search
// text and picks the site's options. On confirmation the text and the extra parameters the
// site's search reads go into the search slot record. The window is hidden on close and used
// again at the next call, unless the skin changed, the language changed or it was closed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/common/plugin_abi.h"
#include "plugins/common/search_dialog_abi.h"

namespace qv::plugin {

// One gadget of a site's window, with its texts.
struct WindowGadget {
  dialog::GadgetKind kind;
  int x = 0, y = 0, width = 0, height = 0;
  std::u16string text = {};
  std::vector<std::u16string> items = {};  // selector entries
  intptr_t value = 0;                      // selector position or check state to start with
  bool see_through = false;                // gets a gadget background from the skin image
};

// What sets one site's search window apart.
struct SearchWindowSite {
  std::u16string_view title;
  // The gadgets of a new window, texts taken from the language table. The selectors' positions
  // are replaced by the remembered ones.
  std::vector<WindowGadget> (*gadgets)();
  // The extra parameters for the site's search, from the gadgets' values at confirmation.
  std::u16string (*extra_parameters)(const std::vector<intptr_t>& values);
  // Their limit in the slot's block, in bytes.
  intptr_t extra_parameter_bytes;
  // Anything else the site keeps from a confirmation (may be null).
  void (*confirmed)(const std::vector<intptr_t>& values) = nullptr;
};

// The window is this size; the skin's title bar takes its top 40 pixels.
inline constexpr int kWindowWidth = 300;
inline constexpr int kWindowHeight = 146;
// The search text goes into the slot with at most this many bytes.
inline constexpr intptr_t kSearchTextBytes = 10000;

// GetPageSearchEx (searchText, parentWindow, slot): shows the window over the parent (building
// it first when there is none or the skin changed) and returns when it closes. On confirmation
// the text field's content goes into the slot's search text and the site's extra parameters
// into its extra parameters; a cancelled window writes nothing. Nothing happens without the
// dialog library, without a display, from a thread other than the windows' one, or while the
// window is already open. Returns 0.
intptr_t get_page_search_ex(const SearchWindowSite& site, const char16_t* search_text,
                            intptr_t parent, SearchSlot* slot);

// ClosePageSearchEx: takes the skin off the window and closes it. Returns 0.
intptr_t close_page_search_ex();

// After SetLanguage: the window closes and all gadget backgrounds are freed.
void close_search_window_for_new_texts();

// The window now (0 when there is none).
intptr_t current_search_window();

// Entry index of the language table; where it is empty, the built-in text (German when the
// locale's language is German, else English).
std::u16string language_text(size_t index, std::u16string_view english, std::u16string_view german);

}  // namespace qv::plugin
