// quaverly-test-tray: a minimal system tray (the freedesktop XEmbed protocol) for tests of the
// desktop program. It owns _NET_SYSTEM_TRAY_S0, shows a 40x40 tray at the bottom-right corner of
// the screen and embeds each icon that asks to dock at 4,4 in it. Prints "ready" once it owns
// the selection and "docked WINDOW" per icon.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  // XCB_ATOM_NONE when the server gave no reply. The reply is released with std::free.
  const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return a;
}

void send_message(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type, uint32_t mask, uint32_t d0,
                  uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4) {
  xcb_client_message_event_t event;
  // Zeroing first sends any unused bytes of the event as 0.
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = to;
  event.type = type;
  const uint32_t data[] = {d0, d1, d2, d3, d4};
  std::memcpy(event.data.data32, data, sizeof data);
  // With propagate off, the event goes to the clients selecting mask on the window. An empty mask
  // sends it to the window's creator.
  xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&event));
}

}  // namespace

int main() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  constexpr int kSide = 40;
  const xcb_window_t tray = xcb_generate_id(c);
  // The values follow the order of the XCB_CW bits below: background pixel, override-redirect on
  // so no window manager places the tray, and the event mask.
  const uint32_t values[] = {0x00505050, 1,
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  // The tray's top-left corner is the screen size minus 40 on both axes.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root,
                    static_cast<int16_t>(screen->width_in_pixels - kSide),
                    static_cast<int16_t>(screen->height_in_pixels - kSide), kSide, kSide, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  // 0 stands for a horizontal tray.
  const uint32_t horizontal = 0;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, atom(c, "_NET_SYSTEM_TRAY_ORIENTATION"),
                      XCB_ATOM_CARDINAL, 32, 1, &horizontal);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, atom(c, "_NET_SYSTEM_TRAY_VISUAL"),
                      XCB_ATOM_VISUALID, 32, 1, &screen->root_visual);
  xcb_map_window(c, tray);

  const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S0");
  const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  const xcb_atom_t xembed = atom(c, "_XEMBED");
  xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
  // The MANAGER message on the root carries the time, the selection and its new owner, so icons
  // already waiting for a tray can ask to dock.
  send_message(c, screen->root, atom(c, "MANAGER"), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
               XCB_CURRENT_TIME, selection, tray, 0, 0);
  xcb_flush(c);
  // "ready" is printed only after the flush, once the ownership request has been sent to the
  // server.
  std::printf("ready\n");
  std::fflush(stdout);

  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    // Masking with 0x7F clears the bit the server sets on events sent by other clients, which is
    // how dock requests arrive.
    if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      // SYSTEM_TRAY_REQUEST_DOCK = 0; the icon's window in data32[2].
      if (message->type == opcode && message->data.data32[1] == 0) {
        const xcb_window_t icon = message->data.data32[2];
        // 4 + 32 + 4 = 40, so the icon fills the tray inside a 4-pixel border.
        xcb_reparent_window(c, icon, tray, 4, 4);
        const uint32_t size[] = {32, 32};
        xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(c, icon);
        // XEMBED_EMBEDDED_NOTIFY = 0
        send_message(c, icon, xembed, XCB_EVENT_MASK_NO_EVENT, XCB_CURRENT_TIME, 0, 0, tray, 0);
        xcb_flush(c);
        std::printf("docked %u\n", icon);
        std::fflush(stdout);
      }
    }
    // Every event is freed, whether it was handled or not.
    std::free(event);
  }
  return 0;
}
