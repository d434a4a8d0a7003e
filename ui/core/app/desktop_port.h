// What the main loop needs from the window system: the state it reads each cycle and the
// changes it makes. The Qt layer implements it; tests implement it with plain records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/core/app/geometry.h"
#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

struct PointerState {
  Point position;             // on the desktop
  bool primary_down = false;  // the primary button as the hardware has it now
};

// The program's own windows beside the two: what the menu's Help and About show.
enum class Dialog { help, about };

class DesktopPort {
 public:
  virtual ~DesktopPort() = default;

  // Read each cycle. Rectangles are in desktop coordinates (window pixels).
  // The available area of every screen (less its panels), the primary screen first.
  virtual std::vector<Rect> screens() const = 0;
  virtual Rect search_window_rect() const = 0;
  virtual Rect player_window_rect() const = 0;
  virtual Rect search_box_rect() const = 0;
  virtual bool search_window_visible() const = 0;
  virtual bool player_window_visible() const = 0;
  virtual PointerState pointer() const = 0;
  virtual bool menu_open() const = 0;
  // One of the program's three windows is the active window.
  virtual bool own_window_active() const = 0;
  // The keyboard focus is in one of the program's controls; in the search box.
  virtual bool own_control_focused() const = 0;
  virtual bool search_box_focused() const = 0;
  virtual std::u16string search_text() const = 0;

  // Windows.
  virtual void move_search_window(Point top_left) = 0;
  virtual void move_player_window(Point top_left) = 0;
  virtual void set_search_window_visible(bool visible) = 0;
  virtual void set_player_window_visible(bool visible) = 0;
  // Activates the search window and brings it to the foreground.
  virtual void raise_search_window() = 0;

  // Search box and song list.
  virtual void focus_search_box() = 0;
  // The song list gets the focus; its first row becomes the current one when none is.
  virtual void focus_song_list() = 0;
  virtual void set_search_text(std::u16string_view text) = 0;
  // Empties the box the way an edit does: Ctrl+Z brings the text back.
  virtual void clear_search_text() = 0;
  // The grey hint the empty box shows.
  virtual void set_search_hint(std::u16string_view hint) = 0;
  // On: the box is empty and shows its grey hint. Off: black text, empty box.
  virtual void show_placeholder(bool on) = 0;
  virtual void clear_rows() = 0;
  // A line in the middle of the song list (why it is empty, or why a song cannot be shown), in
  // the user's language; empty for none.
  virtual void set_list_message(std::u16string_view text) = 0;
  virtual void add_row(std::u16string_view text, const RowImage& image) = 0;
  virtual void set_row_image(int row, const RowImage& image) = 0;
  virtual void set_row_frame(int row, int frame) = 0;

  // Browser (hidden until a song page is shown; the song list takes its place otherwise).
  virtual void set_browser_visible(bool visible) = 0;
  virtual void navigate_browser(std::u16string_view url) = 0;
  // Gives the browser the keyboard focus and brings the player window to the foreground.
  virtual void focus_browser() = 0;

  // The loading clip in the middle of the player window.
  virtual void set_loading_clip(bool playing) = 0;

  // Menus and the rest. by_keyboard: its first entry is chosen at once, so that the arrows,
  // Enter and Escape work in it.
  virtual void open_menu(int menu, Point at, bool by_keyboard) = 0;
  virtual void show_dialog(Dialog dialog) = 0;
  // A word for the user when no page can show it (a message window).
  virtual void show_message(std::u16string_view text) = 0;
  virtual void set_autostart_checks(bool checked) = 0;
  // The default web browser; only http and https addresses are opened. When it cannot be
  // started, or fails, a web_browser_failed event comes back later.
  virtual void open_in_web_browser(std::u16string_view url) = 0;
};

}  // namespace qv::ui
