#include "ui/qt/windows.h"

#include <QBitmap>
#include <QHeaderView>
#include <QPainter>
#include <QRegion>

#include "ui/core/app/desktop.h"

namespace qv::ui {
namespace {

constexpr Qt::WindowFlags kWindowFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

}  // namespace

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
  w.search_box = new QLineEdit(w.search);
  w.search_box->setGeometry(9, 10, 196, 22);
  w.search_box->setFrame(false);
  w.search_box->setFont(QFont("Arial", 12));
  QPalette box = w.search_box->palette();
  box.setColor(QPalette::Base, Qt::white);
  box.setColor(QPalette::Text, Qt::black);
  box.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
  w.search_box->setPalette(box);
  w.search_box->setPlaceholderText(
      QString::fromUtf16(kSearchHint.data(), static_cast<qsizetype>(kSearchHint.size())));

  w.player = new PictureWindow(w.parent, kPlayerWindowTitle, player_background);
  w.player->setAttribute(Qt::WA_ShowWithoutActivating);
  const int width = w.player->width();
  const int height = w.player->height();

  // The list fills the frame of the background, where the browser goes too; its one column is
  // as wide as the list, so that a row too long for it ends in "..." (its tool-tip has it
  // whole), and its scroll bar shows when there are more rows than room.
  w.song_list = new QTreeWidget(w.player);
  w.song_list->setGeometry(7, 7, width - 14, height - 14);
  w.song_list->setFrameShape(QFrame::NoFrame);
  w.song_list->setColumnCount(1);
  w.song_list->setHeaderLabels({"Title"});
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

  w.browser = new QWebEngineView(w.player);
  w.page = new SongPage(w.browser);
  w.browser->setPage(w.page);
  w.browser->setGeometry(7, 7, width - 14, height - 14);
  w.browser->hide();

  w.clip_label = new QLabel(w.player);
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
