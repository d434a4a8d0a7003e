#include "plugins/common/window/search_window.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/text/encoding.h"
#include "plugins/common/window/gadget_backgrounds.h"
#include "plugins/common/plugin_state.h"
#include "plugins/common/text_services.h"
#include "plugins/common/window/window_libraries.h"

namespace qv::plugin {
namespace {

// The window state of the plug-in. The window lives on the thread that showed it; a close
// from elsewhere is handed to that thread by the dialog library.
struct WindowState {
  std::mutex mutex;
  intptr_t window = 0;
  intptr_t skin = 0;
  std::u16string skin_name;
  std::vector<intptr_t> gadgets;
  // The selectors' positions when the window last closed, by gadget; kept across windows.
  std::vector<intptr_t> remembered;
};

WindowState g_state;
std::atomic<bool> g_running{false};

// Takes the skin off the window and closes it; the window's gadget backgrounds go with it.
void close_window_locked() {
  if (!g_state.window) return;
  const intptr_t window = g_state.window;
  close_skin_window(g_state.skin);
  if (const DialogLibrary* dialog = loaded_dialog_library()) dialog->destroy(window);
  free_window_backgrounds(window);
  g_state.window = 0;
  g_state.skin = 0;
  g_state.gadgets.clear();
}

// Builds the window of the site over parent, with the remembered selector positions.
void build_window_locked(const SearchWindowSite& site, const DialogLibrary& dialog,
                         intptr_t parent) {
  std::vector<WindowGadget> gadgets = site.gadgets();
  if (g_state.remembered.size() != gadgets.size()) g_state.remembered.assign(gadgets.size(), -1);
  std::vector<std::vector<const char16_t*>> items(gadgets.size());
  std::vector<dialog::Gadget> described;
  for (size_t i = 0; i < gadgets.size(); ++i) {
    WindowGadget& g = gadgets[i];
    const intptr_t remembered = g_state.remembered[i];
    if (g.kind == dialog::kSelector && remembered >= 0 &&
        remembered < static_cast<intptr_t>(g.items.size())) {
      g.value = remembered;
    }
    for (const std::u16string& item : g.items) items[i].push_back(item.c_str());
    described.push_back(dialog::Gadget{g.kind, g.x, g.y, g.width, g.height, g.text.c_str(),
                                       items[i].data(), static_cast<intptr_t>(items[i].size()),
                                       g.value, g.see_through ? 1 : 0});
  }
  const std::u16string title(site.title);
  const dialog::Description description{
      title.c_str(), kWindowWidth,           kWindowHeight,
      parent,        described.data(),       static_cast<intptr_t>(described.size()),
      &skin_calls(), search_window_callback, create_gadget_background};
  std::vector<intptr_t> handles(described.size(), 0);
  dialog::Built built{0, 0, handles.data()};
  if (!dialog.create(&description, &built)) return;
  g_state.window = built.window;
  g_state.skin = built.skin;
  g_state.gadgets = std::move(handles);
}

bool german_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return std::string_view(value).starts_with("de");
  }
  return false;
}

}  // namespace

intptr_t get_page_search_ex(const SearchWindowSite& site, const char16_t* search_text,
                            intptr_t parent, SearchSlot* slot) {
  // One window at a time: a call while it is open (from its own events or another thread)
  // does nothing.
  if (g_running.exchange(true)) return 0;
  struct Done {
    ~Done() { g_running.store(false); }
  } done;
  const DialogLibrary* dialog = dialog_library();
  if (!dialog || !dialog->ready()) return 0;

  intptr_t window = 0;
  size_t gadget_count = 0;
  {
    std::lock_guard lock(g_state.mutex);
    const std::u16string name = skin_name();
    if (name != g_state.skin_name) {
      g_state.skin_name = name;
      if (g_state.window) {
        close_window_locked();
        free_gadget_backgrounds();
      }
    }
    if (!g_state.window) build_window_locked(site, *dialog, parent);
    window = g_state.window;
    gadget_count = g_state.gadgets.size();
  }
  if (!window) return 0;

  std::vector<intptr_t> values(gadget_count, 0);
  dialog::Choice choice{nullptr, values.data()};
  const std::u16string text(text::zview(search_text));
  const bool confirmed = dialog->run(window, text.c_str(), parent, &choice) != 0;
  // No choice comes back from a window that was gone before it could run.
  if (!choice.text) return 0;
  const std::u16string chosen_text(text::zview(choice.text));
  {
    std::lock_guard lock(g_state.mutex);
    if (g_state.remembered.size() == values.size()) g_state.remembered = values;
  }
  if (!confirmed) return 0;

  if (slot && slot->search_text) {
    poke_string(slot->search_text, chosen_text, kSearchTextBytes, kFormatUtf16);
  }
  if (slot && slot->extra_parameters) {
    poke_string(slot->extra_parameters, site.extra_parameters(values), site.extra_parameter_bytes,
                kFormatUtf16);
  }
  if (site.confirmed) site.confirmed(values);
  return 0;
}

intptr_t close_page_search_ex() {
  std::lock_guard lock(g_state.mutex);
  close_window_locked();
  return 0;
}

void close_search_window_for_new_texts() {
  {
    std::lock_guard lock(g_state.mutex);
    if (!g_state.window) return;
    close_window_locked();
  }
  free_gadget_backgrounds();
}

intptr_t current_search_window() {
  std::lock_guard lock(g_state.mutex);
  return g_state.window;
}

std::u16string language_text(size_t index, std::u16string_view english,
                             std::u16string_view german) {
  std::u16string entry = language_entry(index);
  if (!entry.empty()) return entry;
  return std::u16string(german_locale() ? german : english);
}

}  // namespace qv::plugin
