// The exports of skinkit.so (see plugins/common/skinkit.h). Skins live on the thread of the
// process's QApplication; calls from elsewhere do nothing (a close is handed to that thread).
#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "plugins/common/skinkit.h"
#include "outside/skinkit/skinned_window.h"
#include "outside/skinkit/skins.h"

// Gives the exports default visibility and unmangled names, so they can be looked up by name in
// the shared object.
#define SKINKIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using qv::skinkit::SkinnedWindow;

// True only when the application object is a full QApplication, not a bare QCoreApplication, and
// the caller runs on that application's thread.
bool on_widget_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return qobject_cast<const QApplication*>(app) && app->thread() == QThread::currentThread();
}

// The handle is a widget address passed as an integer. It is accepted only if it names a widget
// that exists right now, so a stale number gives null instead of a dangling pointer.
QWidget* widget_of(intptr_t handle) {
  auto* widget = reinterpret_cast<QWidget*>(handle);
  return handle && QApplication::allWidgets().contains(widget) ? widget : nullptr;
}

// Both the thread and the handle are checked; a handle whose skin was deleted is no longer in
// SkinnedWindow's live set and gives null.
SkinnedWindow* skin_of(intptr_t handle) {
  return on_widget_thread() ? SkinnedWindow::of(handle) : nullptr;
}

// The skin name from the environment, as UTF-16.
std::u16string chosen_skin_name() {
  const char* chosen = std::getenv(qv::skinkit::kSkinEnvironmentVariable);
  // An unset or empty variable selects the default skin.
  if (!chosen || !*chosen) return qv::skinkit::kDefaultSkin;
  return QString::fromUtf8(chosen).toStdU16String();
}

}  // namespace

SKINKIT_EXPORT const char16_t* GetSkinName() {
  // The buffer is per thread and refilled on each call, so the returned pointer stays valid until
  // the next call on the same thread.
  thread_local std::u16string name;
  name = chosen_skin_name();
  return name.c_str();
}

SKINKIT_EXPORT intptr_t OpenSkinWindow(intptr_t window, const char16_t* title, intptr_t width,
                                       intptr_t height, intptr_t parent) {
  if (!on_widget_thread()) return 0;
  QWidget* widget = widget_of(window);
  // Zero or negative sizes are rejected before any skin is made.
  if (!widget || width <= 0 || height <= 0) return 0;
  const QString caption = title ? QString::fromUtf16(title) : QString();
  // The skin name is read again here, so a change to the variable affects windows opened after it;
  // an unknown name gets the default look.
  auto* skin = new SkinnedWindow(widget, qv::skinkit::look_named(chosen_skin_name()), caption,
                                 static_cast<int>(width), static_cast<int>(height));
  // The handle is the SkinnedWindow's address; later calls accept it only through
  // SkinnedWindow::of.
  return reinterpret_cast<intptr_t>(skin);
}

SKINKIT_EXPORT intptr_t CloseSkinWindow(intptr_t skin) {
  // The handle is checked again when the lambda runs, so on the queued path a skin that was
  // already closed, or an unknown handle, is ignored.
  const auto close = [skin] {
    if (SkinnedWindow* window = SkinnedWindow::of(skin)) delete window;
  };
  if (on_widget_thread()) {
    close();
  } else if (QCoreApplication* app = QCoreApplication::instance()) {
    // The close is queued to the application's thread; with no application object, nothing
    // happens.
    QMetaObject::invokeMethod(app, close, Qt::QueuedConnection);
  }
  // The result is 0 whether or not a skin was closed.
  return 0;
}

SKINKIT_EXPORT intptr_t GetWindowImageID(intptr_t skin) {
  SkinnedWindow* window = skin_of(skin);
  return window ? window->window_image_id() : 0;
}

SKINKIT_EXPORT intptr_t GetWindowImage(intptr_t skin) {
  SkinnedWindow* window = skin_of(skin);
  return window ? window->button_image() : 0;
}

SKINKIT_EXPORT intptr_t SkinButtonGadget(intptr_t skin, intptr_t gadget, intptr_t x, intptr_t y,
                                         intptr_t width, intptr_t height, const char16_t* caption,
                                         intptr_t image) {
  SkinnedWindow* window = skin_of(skin);
  if (!window) return 0;
  const QRect place(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                    static_cast<int>(height));
  // Position and size are narrowed from intptr_t to int for QRect.
  return window->add_button(gadget, place, caption ? QString::fromUtf16(caption) : QString(),
                            image);
}

SKINKIT_EXPORT intptr_t GetWindowEvent(intptr_t skin, qv::skinkit::Event* event) {
  SkinnedWindow* window = skin_of(skin);
  if (!window) {
    // An invalid handle still zeroes the caller's event, so no stale event is read.
    if (event) *event = qv::skinkit::Event{0, 0};
    return 0;
  }
  return window->take_event(event);
}

SKINKIT_EXPORT intptr_t ButtonEvents(intptr_t skin) {
  SkinnedWindow* window = skin_of(skin);
  // Returns 0 both when no click is queued and when the handle is invalid.
  return window ? window->take_click() : 0;
}
