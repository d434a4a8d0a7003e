/*
 * Keeps the plug-in's gadget background entries in one mutex-guarded vector.
 * create_gadget_background appends an entry without a brush. On a background message,
 * search_window_callback finds the newest entry for the control and, the first time, cuts its
 * brush and bitmap from the skin image through the dialog library, storing them in the entry.
 * free_gadget_backgrounds and free_window_backgrounds take entries out under the lock and free
 * their handles after releasing it.
 */
#include "plugins/common/window/gadget_backgrounds.h"

#include <algorithm>
#include <mutex>

#include "plugins/common/window/window_libraries.h"

namespace qv::plugin {
namespace {

std::mutex g_mutex;
std::vector<GadgetBackground> g_entries;

void free_entries(const std::vector<GadgetBackground>& entries) {
  // Only the dialog library makes brushes and bitmaps, so it is loaded whenever there are any.
  const DialogLibrary* dialog = loaded_dialog_library();
  if (!dialog) return;
  for (const GadgetBackground& entry : entries) {
    if (entry.brush || entry.bitmap) dialog->free_background(entry.brush, entry.bitmap);
  }
}

}  // namespace

intptr_t create_gadget_background(intptr_t gadget, intptr_t window, intptr_t image_id) {
  std::lock_guard lock(g_mutex);
  // Duplicates for a gadget are allowed; the callback uses the newest one.
  g_entries.push_back(GadgetBackground{gadget, 0, 0, window, image_id});
  return 0;
}

intptr_t free_gadget_backgrounds() {
  std::vector<GadgetBackground> taken;
  {
    std::lock_guard lock(g_mutex);
    // The swap empties the list under the lock; the dialog library is called to free the handles
    // only after the lock is released.
    taken.swap(g_entries);
  }
  free_entries(taken);
  return 0;
}

void free_window_backgrounds(intptr_t window) {
  std::vector<GadgetBackground> taken;
  {
    std::lock_guard lock(g_mutex);
    // stable_partition keeps the remaining entries in their order, so the newest-first lookup
    // stays correct.
    const auto first = std::stable_partition(
        g_entries.begin(), g_entries.end(),
        [window](const GadgetBackground& entry) { return entry.window != window; });
    taken.assign(first, g_entries.end());
    g_entries.erase(first, g_entries.end());
  }
  free_entries(taken);
}

intptr_t search_window_callback(intptr_t window, intptr_t message, intptr_t wparam,
                                intptr_t lparam) {
  if (message != kMessageButtonBackground && message != kMessageStaticBackground) {
    return kDefaultHandling;
  }
  auto* paint = reinterpret_cast<ControlPaint*>(wparam);
  // Transparency is set for every background message, whether or not the control has an entry.
  if (paint) paint->transparent = 1;
  std::lock_guard lock(g_mutex);
  // The newest entry of the control counts.
  const auto entry =
      std::find_if(g_entries.rbegin(), g_entries.rend(),
                   [lparam](const GadgetBackground& e) { return e.gadget == lparam; });
  if (entry == g_entries.rend()) return kNullBrush;
  if (paint) paint->text_rgb = 0x000000;
  // The cut happens at most once per successful brush; if the cut yields no brush, the next
  // message tries again.
  if (!entry->brush && entry->image_id) {
    if (const DialogLibrary* dialog = dialog_library()) {
      entry->brush =
          dialog->cut_background(entry->gadget, entry->window, entry->image_id, &entry->bitmap);
    }
  }
  return entry->brush ? entry->brush : kNullBrush;
}

std::vector<GadgetBackground> gadget_backgrounds() {
  std::lock_guard lock(g_mutex);
  return g_entries;
}

}  // namespace qv::plugin
