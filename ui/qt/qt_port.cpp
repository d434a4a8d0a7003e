#include "ui/qt/qt_port.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QUrl>

#include "platform/text/encoding.h"
#include "ui/core/app/menus.h"
#include "ui/qt/pointer.h"

namespace qv::ui {
namespace {

Rect rect_of(const QWidget* widget) {
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  return {at.x(), at.y(), widget->width(), widget->height()};
}

QString qstring(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtPort::QtPort(Windows windows, const Pictures& pictures, Post post)
    : windows_(windows), pictures_(pictures), post_(std::move(post)) {
  windows_.search->installEventFilter(this);
  windows_.player->installEventFilter(this);
  windows_.search_box->installEventFilter(this);
  windows_.song_list->installEventFilter(this);
  // Escape wherever the focus is: the box, the list or a page (the browser takes no shortcut
  // keys of its own for it).
  for (QWidget* window : {static_cast<QWidget*>(windows_.search), static_cast<QWidget*>(windows_.player)}) {
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, [this] { post_({EventKind::escape_pressed}); });
  }
  QObject::connect(windows_.search_box, &QLineEdit::textEdited,
                   [this] { post_({EventKind::search_text_changed}); });
  QObject::connect(
      windows_.song_list, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem* item, int) {
        post_({EventKind::row_double_click, windows_.song_list->indexOfTopLevelItem(item)});
      });
}

QtPort::~QtPort() = default;

bool QtPort::eventFilter(QObject* watched, QEvent* event) {
  const bool search = watched == windows_.search;
  const bool player = watched == windows_.player;
  switch (event->type()) {
    case QEvent::WindowActivate:
      if (search) post_({EventKind::search_window_activated});
      break;
    case QEvent::WindowDeactivate:
      if (search || player) post_({EventKind::window_deactivated});
      break;
    case QEvent::Close:
      if (search || player) {
        post_({EventKind::close_requested});
        event->ignore();
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
      if (search) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
          const QPoint at = mouse->position().toPoint();
          post_({EventKind::search_window_press, 0, {at.x(), at.y()}});
        }
      }
      break;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (watched == windows_.search_box && (key == Qt::Key_Down || key == Qt::Key_PageDown)) {
        post_({EventKind::search_box_down});
        return true;
      }
      if (watched == windows_.song_list && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (QTreeWidgetItem* item = windows_.song_list->currentItem()) {
          post_({EventKind::row_double_click, windows_.song_list->indexOfTopLevelItem(item)});
        }
        return true;
      }
      break;
    }
    case QEvent::FocusIn:
      if (watched == windows_.search_box) post_({EventKind::search_focus_in});
      break;
    case QEvent::FocusOut:
      if (watched == windows_.search_box) post_({EventKind::search_focus_out});
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void QtPort::build_menus(bool tray) {
  for (int number = 1; number <= 2; ++number) {
    auto menu = std::make_unique<QMenu>();
    QMenu* target = menu.get();
    for (const MenuItem& item : menu_items(number, tray)) {
      switch (item.kind) {
        case MenuItemKind::separator:
          target->addSeparator();
          break;
        case MenuItemKind::submenu_begin:
          target = target->addMenu(qstring(item.caption));
          break;
        case MenuItemKind::submenu_end:
          target = menu.get();
          break;
        case MenuItemKind::command:
        case MenuItemKind::check: {
          QAction* action = target->addAction(qstring(item.caption));
          const int command = item.command;
          QObject::connect(action, &QAction::triggered, [this, command] {
            post_({EventKind::menu_command, command});
          });
          if (item.kind == MenuItemKind::check) {
            action->setCheckable(true);
            autostart_actions_.push_back(action);
          }
          break;
        }
      }
    }
    menus_[static_cast<size_t>(number - 1)] = std::move(menu);
  }
}

bool QtPort::add_tray_icon() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
  tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QPixmap::fromImage(pictures_.icon)));
  tray_->setToolTip("Quaverly");
  QObject::connect(
      tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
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

Size QtPort::screen_size() const {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return {screen.width(), screen.height()};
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
  return QApplication::activePopupWidget() != nullptr;
}

bool QtPort::own_window_active() const {
  const QWidget* active = QApplication::activeWindow();
  return active &&
         (active == windows_.parent || active == windows_.search || active == windows_.player);
}

bool QtPort::own_control_focused() const {
  const QWidget* focus = QApplication::focusWidget();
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

void QtPort::show_placeholder(bool) {
  // The box shows its hint (kSearchHint, grey) whenever it is empty.
  windows_.search_box->clear();
}

void QtPort::clear_rows() {
  windows_.song_list->clear();
}

void QtPort::set_list_message(std::u16string_view text, std::u16string_view detail) {
  QString shown = QCoreApplication::translate("SongList", text::utf16_to_utf8(text).c_str());
  if (shown.contains(QLatin1String("%1"))) shown = shown.arg(qstring(detail));
  windows_.list_message->setText(shown);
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
  if (QTreeWidgetItem* item = windows_.song_list->topLevelItem(row)) {
    item->setIcon(0, pictures_.row_icon(image));
  }
}

void QtPort::set_row_frame(int row, int frame) {
  QTreeWidgetItem* item = windows_.song_list->topLevelItem(row);
  if (item && frame >= 0 && frame < static_cast<int>(pictures_.frames.size())) {
    item->setIcon(0, pictures_.frames[static_cast<size_t>(frame)]);
  }
}

void QtPort::set_browser_visible(bool visible) {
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

void QtPort::open_menu(int menu, Point at) {
  if (QMenu* m = menus_[menu == 2 ? 1 : 0].get()) m->popup(QPoint(at.x, at.y));
}

void QtPort::set_autostart_checks(bool checked) {
  for (QAction* action : autostart_actions_) action->setChecked(checked);
}

void QtPort::open_in_web_browser(std::u16string_view url) {
  const QUrl address(qstring(url));
  if (address.scheme() == "http" || address.scheme() == "https") QDesktopServices::openUrl(address);
}

}  // namespace qv::ui
