/*
 * Acts as the Qt side of the desktop port, in both directions. Events from the search and player
 * windows, their box, list and menu button, and from shortcuts, the tray, screen changes, menu
 * actions and the page's context menu become WindowEvent values handed to the post callback. The
 * core's calls back move, show and focus the windows, fill the song list, open menus, dialogs and
 * the browser, and launch xdg-open. Decisions are left to whoever receives the posted events.
 * open_menu shows nothing until build_menus has filled menus_.
 */
#include "ui/qt/qt_port.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <cstring>

#include "platform/process/process.h"
#include "ui/core/app/menus.h"
#include "ui/qt/dialogs.h"
#include "ui/qt/pointer.h"
#include "ui/qt/texts.h"

namespace qv::ui {
namespace {

Rect rect_of(const QWidget* widget) {
  // The widget's top-left corner is mapped to global coordinates, so the search box's rectangle is
  // on the desktop and not relative to its parent.
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  return {at.x(), at.y(), widget->width(), widget->height()};
}

QString qstring(std::u16string_view text) {
  // The size is passed explicitly, so the view need not end in a null character; an empty view
  // gives an empty string.
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}


// The keys that open the program's menu wherever the focus is in its windows. The Menu key
// comes as a context menu event instead (see eventFilter); on a song's page it opens the
// page's own menu for the link that has the focus.
const QKeySequence kMenuKeys[] = {QKeySequence(Qt::Key_F10),
                                  QKeySequence(Qt::SHIFT | Qt::Key_F10),
                                  QKeySequence(Qt::ALT | Qt::Key_M)};

}  // namespace

QtPort::QtPort(Windows windows, const Pictures& pictures, Post post)
    : windows_(windows), pictures_(pictures), post_(std::move(post)) {
  // One filter serves all five objects; eventFilter tells them apart by the watched pointer.
  windows_.search->installEventFilter(this);
  windows_.player->installEventFilter(this);
  windows_.search_box->installEventFilter(this);
  windows_.song_list->installEventFilter(this);
  windows_.menu_button->installEventFilter(this);
  // Escape wherever the focus is: the box, the list or a page (the browser takes no shortcut
  // keys of its own for it).
  for (QWidget* window : {static_cast<QWidget*>(windows_.search), static_cast<QWidget*>(windows_.player)}) {
    // The WindowShortcut context fires while the focus is anywhere in that window, whether in the
    // box, the list or the browser, so each window gets its own Escape shortcut and its own
    // menu-key shortcuts.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, [this] { post_({EventKind::escape_pressed}); });
    for (const QKeySequence& keys : kMenuKeys) {
      auto* menu = new QShortcut(keys, window);
      menu->setContext(Qt::WindowShortcut);
      QObject::connect(menu, &QShortcut::activated, [this] { post_({EventKind::menu_key}); });
    }
  }
  // The box's own edit menu (a right click) stays; the Menu key opens the program's menu.
  // The menu button is pressed as the button drawn under it would be.
  QObject::connect(windows_.menu_button, &QToolButton::clicked, [this] {
    // A click on the real button is posted as a press one pixel inside kMenuButton's corner, so
    // the core's hit test of the drawn button treats it like a mouse press there. For a corner at
    // x,y the press lands at x+1,y+1.
    post_({EventKind::search_window_press, 0, {kMenuButton.x + 1, kMenuButton.y + 1}});
  });
  QObject::connect(windows_.search_box, &QLineEdit::returnPressed,
                   [this] { post_({EventKind::search_box_enter}); });
  // The browser's context menu, from a right click or the Menu key on a page, goes to
  // show_page_menu instead of the engine's own menu.
  windows_.browser->on_context_menu = [this](QContextMenuEvent* event) { show_page_menu(event); };
  watch_screens();
  // textEdited fires only for the user's edits, not for setText, so set_search_text does not post
  // search_text_changed.
  QObject::connect(windows_.search_box, &QLineEdit::textEdited,
                   [this] { post_({EventKind::search_text_changed}); });
  QObject::connect(
      windows_.song_list, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem* item, int) {
        // The item becomes its top-level index, which is the row number the core used in add_row.
        post_({EventKind::row_double_click, windows_.song_list->indexOfTopLevelItem(item)});
      });
}

QtPort::~QtPort() = default;

// Only five cases consume an event: Close, Down or Page Down in the box, Enter in the list, and a
// keyboard context menu. Every other event is posted, if at all, and then still passed on to the
// widget.
bool QtPort::eventFilter(QObject* watched, QEvent* event) {
  const bool search = watched == windows_.search;
  const bool player = watched == windows_.player;
  switch (event->type()) {
    case QEvent::WindowActivate:
      // Activation is reported for the search window only, while deactivation is reported for
      // either window.
      if (search) post_({EventKind::search_window_activated});
      break;
    case QEvent::WindowDeactivate:
      if (search || player) post_({EventKind::window_deactivated});
      break;
    case QEvent::Close:
      if (search || player) {
        post_({EventKind::close_requested});
        // Closing is ignored and consumed, so the window stays open; what a close means is left to
        // the core.
        event->ignore();
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
      if (search) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
          // The position is in the search window's own coordinates, the same frame kMenuButton is
          // drawn in.
          const QPoint at = mouse->position().toPoint();
          post_({EventKind::search_window_press, 0, {at.x(), at.y()}});
        }
      }
      break;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (watched == windows_.search_box && (key == Qt::Key_Down || key == Qt::Key_PageDown)) {
        post_({EventKind::search_box_down});
        // Consumed, so the box neither moves its cursor nor handles the key itself; the core
        // decides whether the focus goes to the list.
        return true;
      }
      if (watched == windows_.song_list && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (QTreeWidgetItem* item = windows_.song_list->currentItem()) {
          post_({EventKind::row_double_click, windows_.song_list->indexOfTopLevelItem(item)});
        }
        // Enter on the list posts the same event as a double click on the current row. It is
        // consumed even with no current row, so the list never acts on it.
        return true;
      }
      break;
    }
    case QEvent::ContextMenu:
      // The Menu key (and Shift+F10 where the system sends it so) opens the program's menu; a
      // right click keeps the box's own edit menu.
      if ((watched == windows_.search_box || watched == windows_.song_list ||
           watched == windows_.menu_button) &&
          static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        post_({EventKind::menu_key});
        return true;
      }
      break;
    case QEvent::FocusIn:
      if (watched == windows_.search_box) post_({EventKind::search_focus_in});
      break;
    case QEvent::FocusOut:
      // A menu that opens has the keys for a while: the box has not been left.
      if (watched == windows_.search_box &&
          static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        post_({EventKind::search_focus_out});
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void QtPort::watch_screens() {
  const auto changed = [this] { post_({EventKind::screens_changed}); };
  const auto watch = [changed](QScreen* screen) {
    QObject::connect(screen, &QScreen::availableGeometryChanged, changed);
  };
  // Screens present now are watched here; screens added later are watched in the screenAdded
  // handler, so their later geometry changes are heard too.
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  QObject::connect(qApp, &QGuiApplication::screenAdded, [watch, changed](QScreen* screen) {
    watch(screen);
    // A new screen both starts being watched and counts as a change at once.
    changed();
  });
  QObject::connect(qApp, &QGuiApplication::screenRemoved, changed);
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, changed);
}

void QtPort::build_menus(bool tray) {
  // Two menus are built, numbered 1 and 2 as menu_items knows them; open_menu picks between them.
  for (int number = 1; number <= 2; ++number) {
    auto menu = std::make_unique<QMenu>();
    menu->setAccessibleName(WindowTexts::tr("Quaverly menu"));
    QMenu* target = menu.get();
    for (const MenuItem& item : menu_items(number, tray)) {
      const QString caption =
          QCoreApplication::translate(item.caption.context, item.caption.source);
      switch (item.kind) {
        case MenuItemKind::separator:
          target->addSeparator();
          break;
        case MenuItemKind::submenu_begin:
          // Entries now go into the submenu. Because submenu_end returns to the top menu, a
          // submenu inside a submenu would close both.
          target = target->addMenu(caption);
          break;
        case MenuItemKind::submenu_end:
          target = menu.get();
          break;
        case MenuItemKind::command:
        case MenuItemKind::check: {
          QAction* action = target->addAction(caption);
          const int command = item.command;
          QObject::connect(action, &QAction::triggered, [this, command] {
            post_({EventKind::menu_command, command});
          });
          if (item.kind == MenuItemKind::check) {
            action->setCheckable(true);
            // Check entries of both menus are kept together, so set_autostart_checks sets them all
            // to one state.
            autostart_actions_.push_back(action);
          }
          break;
        }
      }
    }
    // Menu number 1 goes to index 0 and menu number 2 to index 1.
    menus_[static_cast<size_t>(number - 1)] = std::move(menu);
  }
}

bool QtPort::add_tray_icon() {
  // Without a system tray, tray_ stays null and false is returned; remove_tray_icon copes with a
  // null tray_.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(pictures_.icon)));
  tray_->setToolTip("Quaverly");
  QObject::connect(
      tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        // A single click and a double click both post tray_click, and the context reason posts
        // tray_context. Any other reason, such as a middle click, posts nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
          post_({EventKind::tray_click});
        } else if (reason == QSystemTrayIcon::Context) {
          post_({EventKind::tray_context});
        }
      });
  tray_->show();
  return true;
}

void QtPort::remove_tray_icon() {
  if (tray_) tray_->hide();
  tray_.reset();
}

std::vector<Rect> QtPort::screens() const {
  std::vector<Rect> areas;
  // The primary screen comes first, then the others in Qt's order. Each area is the available
  // geometry, without panels. With no screens the list is empty.
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) {
    const QRect a = primary->availableGeometry();
    areas.push_back({a.x(), a.y(), a.width(), a.height()});
  }
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen == primary) continue;
    const QRect a = screen->availableGeometry();
    areas.push_back({a.x(), a.y(), a.width(), a.height()});
  }
  return areas;
}

Rect QtPort::search_window_rect() const {
  const QRect g = windows_.search->geometry();
  return {g.x(), g.y(), g.width(), g.height()};
}

Rect QtPort::player_window_rect() const {
  const QRect g = windows_.player->geometry();
  return {g.x(), g.y(), g.width(), g.height()};
}

Rect QtPort::search_box_rect() const {
  return rect_of(windows_.search_box);
}

bool QtPort::search_window_visible() const {
  return windows_.search->isVisible();
}

bool QtPort::player_window_visible() const {
  return windows_.player->isVisible();
}

PointerState QtPort::pointer() const {
  return query_pointer();
}

bool QtPort::menu_open() const {
  // Any popup counts, such as the box's edit menu or the page menu, not only the program's menus.
  return QApplication::activePopupWidget() != nullptr;
}

bool QtPort::own_window_active() const {
  const QWidget* active = QApplication::activeWindow();
  return active &&
         (active == windows_.parent || active == windows_.search || active == windows_.player);
}

bool QtPort::own_control_focused() const {
  const QWidget* focus = QApplication::focusWidget();
  // The browser's focus can sit in a child widget of the view, so both the view itself and its
  // descendants count.
  return focus && (focus == windows_.search_box || focus == windows_.song_list ||
                   windows_.song_list->isAncestorOf(focus) ||
                   windows_.browser->isAncestorOf(focus) || focus == windows_.browser);
}

bool QtPort::search_box_focused() const {
  return windows_.search_box->hasFocus();
}

std::u16string QtPort::search_text() const {
  return windows_.search_box->text().toStdU16String();
}

void QtPort::move_search_window(Point p) {
  windows_.search->move(p.x, p.y);
}

void QtPort::move_player_window(Point p) {
  windows_.player->move(p.x, p.y);
}

void QtPort::set_search_window_visible(bool visible) {
  // Showing an already visible window returns early, so it is not activated again.
  if (visible == windows_.search->isVisible()) return;
  windows_.search->setVisible(visible);
  if (visible) windows_.search->activateWindow();
}

void QtPort::set_player_window_visible(bool visible) {
  windows_.player->setVisible(visible);
}

void QtPort::raise_search_window() {
  windows_.search->showNormal();
  windows_.search->raise();
  windows_.search->activateWindow();
}

void QtPort::focus_search_box() {
  // Keys go to the active window: the search window takes them back from the player window.
  if (windows_.search->isVisible()) windows_.search->activateWindow();
  windows_.search_box->setFocus(Qt::OtherFocusReason);
}

void QtPort::focus_song_list() {
  QTreeWidget* list = windows_.song_list;
  // An empty list keeps no current row. Otherwise the first row becomes current, so the arrow keys
  // and Enter have a row to work from.
  if (!list->currentItem() && list->topLevelItemCount() > 0) {
    list->setCurrentItem(list->topLevelItem(0));
  }
  // Keys go to the active window: the player window takes them over from the search window.
  windows_.player->activateWindow();
  list->setFocus(Qt::OtherFocusReason);
}

void QtPort::set_search_text(std::u16string_view text) {
  windows_.search_box->setText(qstring(text));
}

void QtPort::clear_search_text() {
  // clear() is an edit of the box (setText is not): its undo brings the text back.
  windows_.search_box->clear();
}

void QtPort::set_search_hint(std::u16string_view hint) {
  windows_.search_box->setPlaceholderText(qstring(hint));
}

// The argument is ignored: emptying the box is enough to make its placeholder show.
void QtPort::show_placeholder(bool) {
  // The box shows its hint (kSearchHint, grey) whenever it is empty.
  windows_.search_box->clear();
}

void QtPort::clear_rows() {
  windows_.song_list->clear();
}

void QtPort::set_list_message(std::u16string_view text) {
  windows_.list_message->setText(qstring(text));
  // An empty text hides the message; a non-empty one is raised so it is drawn over the list.
  windows_.list_message->setVisible(!text.empty());
  if (!text.empty()) windows_.list_message->raise();
}

void QtPort::add_row(std::u16string_view text, const RowImage& image) {
  QTreeWidget* list = windows_.song_list;
  auto* item = new QTreeWidgetItem(QStringList{qstring(text)});
  item->setIcon(0, pictures_.row_icon(image));
  // A row cut short (it ends in "...") has its whole text as its tool-tip; the room is counted
  // beside the scroll bar, which shows once the list is full.
  const int room = list->width() - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) -
                   list->iconSize().width() - 12;
  if (list->fontMetrics().horizontalAdvance(item->text(0)) > room) {
    item->setToolTip(0, item->text(0));
  }
  list->addTopLevelItem(item);
}

void QtPort::set_row_image(int row, const RowImage& image) {
  // topLevelItem gives null for a row out of range, so such a row is ignored.
  if (QTreeWidgetItem* item = windows_.song_list->topLevelItem(row)) {
    item->setIcon(0, pictures_.row_icon(image));
  }
}

void QtPort::set_row_frame(int row, int frame) {
  QTreeWidgetItem* item = windows_.song_list->topLevelItem(row);
  // A frame outside the loaded frames is ignored, including every frame when none were loaded.
  if (item && frame >= 0 && frame < static_cast<int>(pictures_.frames.size())) {
    item->setIcon(0, pictures_.frames[static_cast<size_t>(frame)]);
  }
}

void QtPort::set_browser_visible(bool visible) {
  // The browser and the song list take turns in the same place: showing one hides the other.
  windows_.browser->setVisible(visible);
  windows_.song_list->setVisible(!visible);
}

void QtPort::navigate_browser(std::u16string_view url) {
  windows_.browser->setUrl(QUrl(qstring(url)));
}

void QtPort::focus_browser() {
  windows_.player->raise();
  windows_.player->activateWindow();
  windows_.browser->setFocus(Qt::OtherFocusReason);
}

void QtPort::set_loading_clip(bool playing) {
  if (!windows_.clip) return;
  if (playing) {
    windows_.clip_label->show();
    windows_.clip_label->raise();
    windows_.clip->start();
  } else {
    windows_.clip->stop();
    windows_.clip_label->hide();
  }
}

void QtPort::open_menu(int menu, Point at, bool by_keyboard) {
  // Any menu number other than 2 opens the first menu. Before build_menus runs, the pointer is
  // null and nothing opens.
  QMenu* m = menus_[menu == 2 ? 1 : 0].get();
  if (!m) return;
  // popup does not block; choices come back later through the actions' triggered signals as
  // menu_command events.
  m->popup(QPoint(at.x, at.y));
  // Opened by a key, its first entry is chosen: the arrows, Enter and Escape work at once.
  if (by_keyboard && !m->actions().isEmpty()) m->setActiveAction(m->actions().first());
}

void QtPort::show_dialog(Dialog dialog) {
  if (dialog == Dialog::help) {
    show_help(windows_.search);
  } else {
    show_about(windows_.search);
  }
}

void QtPort::show_message(std::u16string_view text) {
  qv::ui::show_message(windows_.search, qstring(text));
}

void QtPort::show_page_menu(QContextMenuEvent* event) {
  // The engine's last context-menu request describes the link and the selected text under the
  // menu; without one, nothing is shown.
  const QWebEngineContextMenuRequest* request = windows_.browser->lastContextMenuRequest();
  if (!request) return;
  // Only what works: the video a link stands for, and the text chosen on the page.
  auto* menu = new QMenu(windows_.browser);
  // The menu is parented to the browser and deletes itself once closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const std::u16string video =
      video_address_of ? video_address_of(request->linkUrl().toString(QUrl::FullyEncoded)
                                              .toStdU16String())
                       : std::u16string();
  if (!video.empty()) {
    const QString address = qstring(video);
    QObject::connect(menu->addAction(WindowTexts::tr("Copy video address")), &QAction::triggered,
                     [address] { QGuiApplication::clipboard()->setText(address); });
    QObject::connect(menu->addAction(WindowTexts::tr("Open video in web browser")),
                     &QAction::triggered, [this, video] { open_in_web_browser(video); });
  }
  const QString selected = request->selectedText();
  if (!selected.isEmpty()) {
    QObject::connect(menu->addAction(WindowTexts::tr("Copy")), &QAction::triggered,
                     [selected] { QGuiApplication::clipboard()->setText(selected); });
  }
  // With no entry to offer, the menu is deleted unshown, so an empty menu never appears.
  if (menu->actions().isEmpty()) {
    delete menu;
    return;
  }
  menu->popup(event->globalPos());
}

void QtPort::set_autostart_checks(bool checked) {
  for (QAction* action : autostart_actions_) action->setChecked(checked);
}

void QtPort::open_in_web_browser(std::u16string_view url) {
  const QUrl address(qstring(url));
  // Only http and https addresses are opened; anything else is dropped silently, without posting
  // web_browser_failed.
  if (address.scheme() != "http" && address.scheme() != "https") return;
  // xdg-open, as Qt's own opening of addresses runs it, but watched: a browser that does not
  // start is told in the page.
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) {
    web_browser_failed(WindowTexts::tr("no program to open web addresses (xdg-open) was found"));
    return;
  }
  // The exit callback reports through a queued call on the application object, and it is skipped
  // once the search window has been deleted, because this port is not known to be alive then.
  QPointer<QObject> alive(windows_.search);
  const process::Started started = process::start_watched(
      opener.toStdString(), {address.toString(QUrl::FullyEncoded).toStdString()},
      [this, alive](int code) {
        // A zero exit code means xdg-open succeeded, so there is nothing to report.
        if (code == 0) return;
        QMetaObject::invokeMethod(
            qApp,
            [this, alive, code] {
              if (!alive) return;
              // xdg-open ends with code 3 when a tool it needs is missing, which is reported as no
              // web browser found; any other non-zero code is reported by its number.
              web_browser_failed(code == 3 ? WindowTexts::tr("no web browser was found")
                                           : WindowTexts::tr("it ended with code %1").arg(code));
            },
            Qt::QueuedConnection);
      });
  // A start failure is reported with the system's text for the error number that start_watched
  // returned.
  if (!started) web_browser_failed(QString::fromLocal8Bit(std::strerror(started.error)));
}

void QtPort::web_browser_failed(const QString& why) {
  // The reason travels as the event's text, for the core to show in the page.
  post_({EventKind::web_browser_failed, 0, {}, why.toStdU16String()});
}

}  // namespace qv::ui
