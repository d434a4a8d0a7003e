// A window under a skin: skinkit paints its background (title bar and title included), gives it
// a close button and lets the title bar drag it, draws skinned buttons on it and queues the
// events the plug-in takes with GetWindowEvent and ButtonEvents.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <vector>

#include "plugins/common/skinkit.h"
#include "outside/skinkit/skins.h"

namespace qv::skinkit {

class SkinnedWindow : public QObject {
 public:
  SkinnedWindow(QWidget* window, const SkinLook& look, const QString& title, int width, int height);
  // Takes the skin off a window that is still there.
  ~SkinnedWindow() override;

  // The skin behind a handle OpenSkinWindow gave, or null.
  static SkinnedWindow* of(intptr_t handle);

  intptr_t window_image_id() { return reinterpret_cast<intptr_t>(&background_); }
  intptr_t button_image() { return reinterpret_cast<intptr_t>(&button_faces_); }
  // Adds a skinned button; number kAnyGadget picks a free one. Returns its number (0 when the
  // number is not usable).
  intptr_t add_button(intptr_t number, const QRect& place, const QString& caption, intptr_t image);
  // The oldest event into event (zeroed when none); returns its code or 0.
  intptr_t take_event(Event* event);
  // The oldest clicked button's number, or 0.
  intptr_t take_click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  SkinLook look_;
  QImage background_;
  QImage button_faces_;
  QPointer<QAbstractButton> close_button_;
  std::vector<QPointer<QAbstractButton>> buttons_;
  std::deque<Event> events_;
  std::deque<intptr_t> clicks_;
  intptr_t next_number_ = 1;
  bool dragging_ = false;
  QPoint drag_offset_;
};

}  // namespace qv::skinkit
