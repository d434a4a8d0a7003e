/*
 * Loads two helper shared libraries from the plug-in's base folder on first need and exposes their
 * exports. The skin library is opened once under std::call_once; each skin wrapper then looks its
 * export up by name on every call and yields 0 when the library or the export is absent. The
 * dialog library is tried at most once under a mutex. Its six functions are published through an
 * atomic pointer only when all six resolve, so loaded_dialog_library can read it without locking
 * and without loading it. skin_calls gathers the wrappers into one static table.
 */
#include "plugins/common/window/window_libraries.h"

#include <atomic>
#include <mutex>

#include "platform/dylib/dylib.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_state.h"

namespace qv::plugin {
namespace {

constexpr char kSkinLibrary[] = "plugins/skinkit.so";
constexpr char kDialogLibrary[] = "plugins/searchdialog.so";

// The folder the plug-in's helper libraries live under: the base folder of initSide, else the
// current directory.
std::string library_folder() {
  const std::string base = base_folder();
  return base.empty() ? std::string("./") : base;
}

dylib::Library* skin_library() {
  static std::once_flag once;
  static dylib::Library* library = nullptr;
  // With call_once, a failed open is not retried: every later call gets the same null.
  std::call_once(once, [] { library = dylib::open(library_folder() + kSkinLibrary); });
  return library;
}

template <typename Fn>
Fn skin_export(const char* name) {
  dylib::Library* library = skin_library();
  // A missing library gives a null function, so callers handle a missing library and a missing
  // export the same way.
  return library ? reinterpret_cast<Fn>(dylib::symbol(library, name)) : nullptr;
}

std::mutex g_dialog_mutex;
bool g_dialog_tried = false;
std::atomic<const DialogLibrary*> g_dialog{nullptr};

const DialogLibrary* load_dialog_library() {
  dylib::Library* library = dylib::open(library_folder() + kDialogLibrary);
  if (!library) return nullptr;
  const auto find = [library](const char* name) { return dylib::symbol(library, name); };
  // Being static, the table outlives this call, so the pointer stored in g_dialog stays valid;
  // dialog_library fills it only once.
  static DialogLibrary functions;
  functions = DialogLibrary{
      reinterpret_cast<dialog::ReadyFn>(find(dialog::kReady)),
      reinterpret_cast<dialog::CreateFn>(find(dialog::kCreate)),
      reinterpret_cast<dialog::RunFn>(find(dialog::kRun)),
      reinterpret_cast<dialog::DestroyFn>(find(dialog::kDestroy)),
      reinterpret_cast<dialog::CutBackgroundFn>(find(dialog::kCutBackground)),
      reinterpret_cast<dialog::FreeBackgroundFn>(find(dialog::kFreeBackground)),
  };
  // A single unresolved export makes the whole library unusable, and the result is null.
  const bool complete = functions.ready && functions.create && functions.run && functions.destroy &&
                        functions.cut_background && functions.free_background;
  return complete ? &functions : nullptr;
}

intptr_t open_window(intptr_t window, const char16_t* title, intptr_t width, intptr_t height,
                     intptr_t parent) {
  const auto call = skin_export<skinkit::OpenSkinWindowFn>(skinkit::kOpenSkinWindow);
  return call ? call(window, title, width, height, parent) : 0;
}

intptr_t window_image_id(intptr_t skin) {
  const auto call = skin_export<skinkit::GetWindowImageIDFn>(skinkit::kGetWindowImageID);
  return call ? call(skin) : 0;
}

intptr_t window_image(intptr_t skin) {
  const auto call = skin_export<skinkit::GetWindowImageFn>(skinkit::kGetWindowImage);
  return call ? call(skin) : 0;
}

intptr_t button_gadget(intptr_t skin, intptr_t gadget, intptr_t x, intptr_t y, intptr_t width,
                       intptr_t height, const char16_t* caption, intptr_t image) {
  const auto call = skin_export<skinkit::SkinButtonGadgetFn>(skinkit::kSkinButtonGadget);
  return call ? call(skin, gadget, x, y, width, height, caption, image) : 0;
}

intptr_t window_event(intptr_t skin, skinkit::Event* event) {
  const auto call = skin_export<skinkit::GetWindowEventFn>(skinkit::kGetWindowEvent);
  return call ? call(skin, event) : 0;
}

intptr_t button_events(intptr_t skin) {
  const auto call = skin_export<skinkit::ButtonEventsFn>(skinkit::kButtonEvents);
  return call ? call(skin) : 0;
}

}  // namespace

const DialogLibrary* dialog_library() {
  std::lock_guard lock(g_dialog_mutex);
  // The flag is set before loading, so a failed load is remembered and never tried again; every
  // caller then gets null.
  if (!g_dialog_tried) {
    g_dialog_tried = true;
    // The release store pairs with the acquire loads, so a thread that sees the pointer also sees
    // the filled table.
    g_dialog.store(load_dialog_library(), std::memory_order_release);
  }
  return g_dialog.load(std::memory_order_acquire);
}

// Null before the first dialog_library call and after a failed load.
const DialogLibrary* loaded_dialog_library() {
  return g_dialog.load(std::memory_order_acquire);
}

const dialog::SkinCalls& skin_calls() {
  static const dialog::SkinCalls calls{open_window,   window_image_id, window_image,
                                       button_gadget, window_event,    button_events};
  return calls;
}

std::u16string skin_name() {
  const auto call = skin_export<skinkit::GetSkinNameFn>(skinkit::kGetSkinName);
  const char16_t* name = call ? call() : nullptr;
  // A missing export or a null name both give an empty string.
  return name ? std::u16string(text::zview(name)) : std::u16string();
}

intptr_t close_skin_window(intptr_t skin) {
  const auto call = skin_export<skinkit::CloseSkinWindowFn>(skinkit::kCloseSkinWindow);
  return call ? call(skin) : 0;
}

}  // namespace qv::plugin
