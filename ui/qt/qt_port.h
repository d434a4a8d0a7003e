// The window system side of the main loop: the DesktopPort on Qt widgets, the menus, the tray
// icon, the keys that open the menu, the song page's context menu, the default web browser
// (xdg-open, watched for its end), and the event filters that turn Qt's events into the loop's
// window events.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <array>
#include <functional>
#include <memory>

#include "ui/core/app/desktop.h"
#include "ui/qt/pictures.h"
#include "ui/qt/windows.h"

namespace qv::ui {

class QtPort : public QObject, public DesktopPort {
 public:
  using Post = std::function<void(WindowEvent)>;

  QtPort(Windows windows, const Pictures& pictures, Post post);
  ~QtPort() override;

  // Builds menus 1 and 2 from the command table (menu 1 without "Hide" when there is no tray).
  void build_menus(bool tray);
  // Adds the tray icon where a tray exists; false (and nothing else changes) where none does.
  bool add_tray_icon();
  void remove_tray_icon();

  std::vector<Rect> screens() const override;
  Rect search_window_rect() const override;
  Rect player_window_rect() const override;
  Rect search_box_rect() const override;
  bool search_window_visible() const override;
  bool player_window_visible() const override;
  PointerState pointer() const override;
  bool menu_open() const override;
  bool own_window_active() const override;
  bool own_control_focused() const override;
  bool search_box_focused() const override;
  std::u16string search_text() const override;

  void move_search_window(Point top_left) override;
  void move_player_window(Point top_left) override;
  void set_search_window_visible(bool visible) override;
  void set_player_window_visible(bool visible) override;
  void raise_search_window() override;
  void focus_search_box() override;
  void focus_song_list() override;
  void set_search_text(std::u16string_view text) override;
  void clear_search_text() override;
  void set_search_hint(std::u16string_view hint) override;
  void show_placeholder(bool on) override;
  void clear_rows() override;
  void set_list_message(std::u16string_view text) override;
  void add_row(std::u16string_view text, const RowImage& image) override;
  void set_row_image(int row, const RowImage& image) override;
  void set_row_frame(int row, int frame) override;
  void set_browser_visible(bool visible) override;
  void navigate_browser(std::u16string_view url) override;
  void focus_browser() override;
  void set_loading_clip(bool playing) override;
  void open_menu(int menu, Point at, bool by_keyboard) override;
  void show_dialog(Dialog dialog) override;
  void show_message(std::u16string_view text) override;
  void set_autostart_checks(bool checked) override;
  void open_in_web_browser(std::u16string_view url) override;

  const Windows& windows() const { return windows_; }

  // The video address a page's link stands for (the desktop's video_address): the page's
  // context menu copies it.
  std::function<std::u16string(std::u16string_view url)> video_address_of;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch_screens();
  void show_page_menu(QContextMenuEvent* event);
  // Tells the loop (on its thread) that the web browser did not open an address.
  void web_browser_failed(const QString& why);

  Windows windows_;
  const Pictures& pictures_;
  Post post_;
  std::array<std::unique_ptr<QMenu>, 2> menus_;
  std::vector<QAction*> autostart_actions_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace qv::ui
