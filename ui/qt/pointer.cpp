#include "ui/qt/pointer.h"

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <cstdlib>

namespace qv::ui {

PointerState query_pointer() {
  // The position in window pixels, as the windows' geometry has it (on a screen scaled by
  // QT_SCALE_FACTOR or its own pixel ratio, the display server's pixels are more).
  const QPoint at = QCursor::pos();
  // On X11 the button state comes from the server: a click on another program's window, which
  // this program gets no event for, counts too. Button 1 is the primary button after the
  // server's button mapping, so swapped buttons are honoured.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
            connection, xcb_query_pointer(connection, screen->root), nullptr)) {
      const bool down = (reply->mask & XCB_BUTTON_MASK_1) != 0;
      std::free(reply);
      return {{at.x(), at.y()}, down};
    }
  }
  return {{at.x(), at.y()}, (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0};
}

}  // namespace qv::ui
