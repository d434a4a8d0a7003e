#include "ui/qt/windows.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBitmap>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPainter>
#include <QRegion>

#include "ui/core/app/desktop.h"
#include "ui/qt/texts.h"

namespace qv::ui {
namespace {

constexpr Qt::WindowFlags kWindowFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;


QString translated_phrase(const Phrase& phrase) {
  return QString::fromStdU16String(translated(phrase));
}

// The program's windows are plain widgets to Qt's accessibility (their class says "QWidget"):
// those that are windows are told to screen readers as windows. Only the class name and the
// widget flag are looked at, as an object asked about may be half built or half gone.
QAccessibleInterface* picture_window_accessible(const QString& key, QObject* object) {
  if (key != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

}  // namespace

void install_window_accessibility() {
  QAccessible::installFactory(picture_window_accessible);
}

void SongView::contextMenuEvent(QContextMenuEvent* event) {
  if (on_context_menu) on_context_menu(event);
}

PictureWindow::PictureWindow(QWidget* owner, const QString& title, const QImage& background)
    : QWidget(owner, kWindowFlags), background_(background) {
  setWindowTitle(title);
  setFixedSize(background.isNull() ? QSize(250, 40) : background.size());
  if (!background.isNull() && background.hasAlphaChannel()) {
    setMask(QBitmap::fromImage(background.createAlphaMask()));
  }
}

void PictureWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (background_.isNull())
    painter.fillRect(rect(), QColor("#14546b"));
  else
    painter.drawImage(0, 0, background_);
  if (!painted_) {
    painted_ = true;
    if (on_first_paint) on_first_paint();
  }
}

bool SongPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  return accept ? accept(url) : true;
}

Windows Windows::create(const QImage& search_background, const QImage& player_background,
                        const QString& loader_path) {
  Windows w;
  w.parent = new QWidget(nullptr, Qt::FramelessWindowHint);
  w.parent->setWindowTitle(kParentWindowTitle);
  w.parent->setGeometry(0, 0, 0, 0);

  w.search = new PictureWindow(w.parent, kSearchWindowTitle, search_background);
  w.search->setAccessibleName(WindowTexts::tr("Quaverly - Search"));
  w.search->setAttribute(Qt::WA_AlwaysShowToolTips);
  w.search_box = new QLineEdit(w.search);
  w.search_box->setAccessibleName(WindowTexts::tr("Search for an artist or a song"));
  w.search_box->setAccessibleDescription(WindowTexts::tr(
      "The songs found fill the list as you type. Down goes into the list, Enter searches now."));
  w.search_box->setGeometry(9, 10, 196, 22);
  w.search_box->setFrame(false);
  w.search_box->setFont(QFont("Arial", 12));
  QPalette box = w.search_box->palette();
  box.setColor(QPalette::Base, Qt::white);
  box.setColor(QPalette::Text, Qt::black);
  box.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
  w.search_box->setPalette(box);
  w.search_box->setPlaceholderText(translated_phrase(kSearchHint));

  // The menu button drawn into the background, as a control of its own: Tab reaches it and
  // screen readers name it.
  w.menu_button = new QToolButton(w.search);
  w.menu_button->setGeometry(kMenuButton.x, kMenuButton.y, kMenuButton.width, kMenuButton.height);
  w.menu_button->setAccessibleName(WindowTexts::tr("Menu"));
  w.menu_button->setToolTip(WindowTexts::tr("Menu (F10)"));
  w.menu_button->setFocusPolicy(Qt::TabFocus);
  w.menu_button->setStyleSheet(
      "QToolButton { border: none; background: transparent; }"
      "QToolButton:focus { border: 2px solid #e8a317; border-radius: 5px; }");

  w.player = new PictureWindow(w.parent, kPlayerWindowTitle, player_background);
  w.player->setAccessibleName(WindowTexts::tr("Quaverly - Songs"));
  w.player->setAttribute(Qt::WA_ShowWithoutActivating);
  // Tool-tips (a row cut short) show on hover, also while the window is not the active one.
  w.player->setAttribute(Qt::WA_AlwaysShowToolTips);
  const int width = w.player->width();
  const int height = w.player->height();

  // The list fills the frame of the background, where the browser goes too; its one column is
  // as wide as the list, so that a row too long for it ends in "..." (its tool-tip has it
  // whole), and its scroll bar shows when there are more rows than room.
  w.song_list = new QTreeWidget(w.player);
  w.song_list->setGeometry(7, 7, width - 14, height - 14);
  w.song_list->setFrameShape(QFrame::NoFrame);
  w.song_list->setColumnCount(1);
  w.song_list->setHeaderLabels({WindowTexts::tr("Title")});
  w.song_list->setAccessibleName(WindowTexts::tr("Songs"));
  w.song_list->header()->setStretchLastSection(true);
  w.song_list->setRootIsDecorated(false);
  w.song_list->setUniformRowHeights(true);
  w.song_list->setIconSize(QSize(kRowIconSide, kRowIconSide));
  w.song_list->setTextElideMode(Qt::ElideRight);
  w.song_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  w.song_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  w.list_message = new QLabel(w.player);
  w.list_message->setGeometry(17, 60, width - 34, 80);
  w.list_message->setAlignment(Qt::AlignCenter);
  w.list_message->setWordWrap(true);
  // Over the rows too (why a song cannot be shown): on a ground of its own.
  w.list_message->setStyleSheet("color: #555566; background-color: #ffffff;");
  w.list_message->hide();

  w.browser = new SongView(w.player);
  w.browser->setAccessibleName(WindowTexts::tr("Song page"));
  w.page = new SongPage(w.browser);
  w.browser->setPage(w.page);
  w.browser->setGeometry(7, 7, width - 14, height - 14);
  w.browser->hide();

  w.clip_label = new QLabel(w.player);
  w.clip_label->setAccessibleName(WindowTexts::tr("Searching"));
  w.clip_label->setGeometry(width / 2 - 10, height / 2 - 10, 20, 20);
  w.clip_label->hide();
  auto* clip = new QMovie(loader_path, QByteArray(), w.player);
  if (clip->isValid()) {
    clip->setScaledSize(QSize(20, 20));
    w.clip_label->setMovie(clip);
    w.clip = clip;
  } else {
    delete clip;
  }
  return w;
}

}  // namespace qv::ui
