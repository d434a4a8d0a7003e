// The three windows: the invisible parent, the search window with its search box, and the
// player window with the song list, the browser and the loading clip. Borderless, kept on top,
// painted from their background pictures and shaped by them.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QToolButton>
#include <QTreeWidget>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <functional>

#include "ui/core/app/geometry.h"
#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

// A window painted from its background picture, sized to it and shaped by its transparency.
class PictureWindow : public QWidget {
 public:
  PictureWindow(QWidget* owner, const QString& title, const QImage& background);

  // Called once, after the window was first painted.
  std::function<void()> on_first_paint;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage background_;
  bool painted_ = false;
};

// The embedded browser: its context menu is the program's (on_context_menu builds it).
class SongView : public QWebEngineView {
 public:
  using QWebEngineView::QWebEngineView;
  std::function<void(QContextMenuEvent* event)> on_context_menu;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

// The browser's page: every address it is about to load passes through accept first.
class SongPage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  // False keeps the browser where it is (the program handled the address itself).
  std::function<bool(const QUrl& url)> accept;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;
};

struct Windows {
  QWidget* parent = nullptr;  // "Quaverly - Parent", never shown
  PictureWindow* search = nullptr;
  QLineEdit* search_box = nullptr;
  QToolButton* menu_button = nullptr;  // over the button drawn into the background
  PictureWindow* player = nullptr;
  QTreeWidget* song_list = nullptr;
  QLabel* list_message = nullptr;  // over the empty song list: why it is empty
  SongView* browser = nullptr;
  SongPage* page = nullptr;
  QLabel* clip_label = nullptr;
  QMovie* clip = nullptr;  // null when loader.gif is missing or does not play

  // Creates them in order; loader_path is the loading clip's file. Every control has an
  // accessible name (in the user's language) and the windows the role of windows.
  static Windows create(const QImage& search_background, const QImage& player_background,
                        const QString& loader_path);
};

// Screen readers see the two picture windows as windows (not as plain panes); call before the
// windows are made.
void install_window_accessibility();

inline constexpr char kSearchWindowTitle[] = "Quaverly - Search";
inline constexpr char kPlayerWindowTitle[] = "Quaverly";
inline constexpr char kParentWindowTitle[] = "Quaverly - Parent";

}  // namespace qv::ui
