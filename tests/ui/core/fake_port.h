// A DesktopPort of plain records: tests set what the loop reads and look at what it did.
#pragma once

#include <string>
#include <vector>

#include "ui/core/app/desktop_port.h"

namespace qv::ui::test {

// One list row as the fake keeps it: add_row appends it with frame -1, set_row_image replaces the
// image and puts frame back to -1, and set_row_frame changes only the frame.
struct Row {
  std::u16string text;
  RowImage image;
  int frame = -1;  // the animation frame shown instead of the image, -1 for none
};

// The read overrides return the public fields as the test left them. The write overrides store
// into fields, or push a short string onto calls, so a test can check both the final state and the
// order of focus, menu and raise requests.
class FakePort : public DesktopPort {
 public:
  // Read by the loop: the screens' available areas, the primary first.
  std::vector<Rect> screen_areas{{0, 0, 1024, 768}};
  // Moved by move_search_window, which changes only x and y, so the width and height stay as the
  // test set them.
  Rect search{0, 0, 250, 40};
  Rect player{0, 0, 250, 300};
  bool search_visible = false;
  bool player_visible = false;
  PointerState pointer_state;
  bool menu_is_open = false;
  bool window_active = false;
  bool control_focused = false;
  bool box_focused = false;
  std::u16string text;

  // Done by the loop.
  std::vector<Row> rows;
  // Starts true. show_placeholder(false) also empties text, so search_text reads empty afterwards.
  bool placeholder = true;
  bool browser_visible = false;
  bool clip_playing = false;
  bool autostart_checked = false;
  std::u16string list_message;
  std::u16string hint;
  // Once set it stays true, because nothing in the fake resets it. set_search_text leaves it
  // alone, so a test can tell an edit-style clear from a replaced text.
  bool text_cleared = false;  // emptied as an edit (undoable)
  std::vector<std::u16string> messages;
  std::vector<Dialog> dialogs;
  std::vector<std::string> calls;  // focus changes, menus, raising, navigation, web browser
  std::vector<std::u16string> opened_urls;
  std::vector<std::u16string> navigations;

  std::vector<Rect> screens() const override { return screen_areas; }
  Rect search_window_rect() const override { return search; }
  Rect player_window_rect() const override { return player; }
  // Follows the search window: at {0, 0} the box is {9, 10, 196, 22}, and after a move to {100,
  // 50} it is {109, 60, 196, 22}.
  Rect search_box_rect() const override { return {search.x + 9, search.y + 10, 196, 22}; }
  bool search_window_visible() const override { return search_visible; }
  bool player_window_visible() const override { return player_visible; }
  PointerState pointer() const override { return pointer_state; }
  bool menu_open() const override { return menu_is_open; }
  bool own_window_active() const override { return window_active; }
  bool own_control_focused() const override { return control_focused; }
  bool search_box_focused() const override { return box_focused; }
  std::u16string search_text() const override { return text; }

  // The comma operator runs both assignments as one statement.
  void move_search_window(Point p) override { search.x = p.x, search.y = p.y; }
  void move_player_window(Point p) override { player.x = p.x, player.y = p.y; }
  void set_search_window_visible(bool v) override { search_visible = v; }
  void set_player_window_visible(bool v) override { player_visible = v; }
  void raise_search_window() override { calls.push_back("raise"); }
  void focus_search_box() override { calls.push_back("focus box"); }
  void focus_song_list() override { calls.push_back("focus list"); }
  void set_search_text(std::u16string_view t) override { text = t; }
  void clear_search_text() override {
    text.clear();
    text_cleared = true;
  }
  void set_search_hint(std::u16string_view h) override { hint = h; }
  void show_placeholder(bool on) override {
    placeholder = on;
    if (!on) text.clear();
  }
  void clear_rows() override { rows.clear(); }
  void set_list_message(std::u16string_view t) override { list_message = t; }
  void add_row(std::u16string_view t, const RowImage& image) override {
    rows.push_back({std::u16string(t), image, -1});
  }
  void set_row_image(int row, const RowImage& image) override {
    // at() throws std::out_of_range for a row never added. For example, row 2 when only two rows
    // exist fails the test instead of writing past the vector.
    rows.at(static_cast<size_t>(row)).image = image;
    rows.at(static_cast<size_t>(row)).frame = -1;
  }
  void set_row_frame(int row, int frame) override {
    rows.at(static_cast<size_t>(row)).frame = frame;
  }
  void set_browser_visible(bool v) override { browser_visible = v; }
  void navigate_browser(std::u16string_view url) override { navigations.emplace_back(url); }
  void focus_browser() override { calls.push_back("focus browser"); }
  void set_loading_clip(bool playing) override { clip_playing = playing; }
  // Menu 2 opened by keyboard at {100, 40} is recorded as "menu 2 at 100,40 by keyboard". Without
  // the keyboard flag the suffix is left off.
  void open_menu(int menu, Point at, bool by_keyboard) override {
    calls.push_back("menu " + std::to_string(menu) + " at " + std::to_string(at.x) + "," +
                    std::to_string(at.y) + (by_keyboard ? " by keyboard" : ""));
  }
  void show_dialog(Dialog dialog) override { dialogs.push_back(dialog); }
  void show_message(std::u16string_view t) override { messages.emplace_back(t); }
  void set_autostart_checks(bool checked) override { autostart_checked = checked; }
  void open_in_web_browser(std::u16string_view url) override { opened_urls.emplace_back(url); }
};

}  // namespace qv::ui::test
