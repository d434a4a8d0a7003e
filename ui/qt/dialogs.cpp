/*
 * Builds the Help, About and message windows and the command-line texts. The three windows share
 * show_box. Each kind keeps its own function-local QPointer, so there is at most one window of
 * that kind: a later call only refreshes its title and text and brings it forward. usage_text
 * appends a page-server paragraph whose numbers come from PageServer's constants and
 * kPageServerPort, so the printed limits follow those constants.
 */
#include "ui/qt/dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <chrono>

#include "ui/core/app/hosts.h"
#include "ui/core/songs/page_server.h"
#include "ui/qt/texts.h"

namespace qv::ui {
namespace {

// One window of each kind at a time: asking again brings the open one to the front.
void show_box(QPointer<QMessageBox>& box, QWidget* parent, const QString& title,
              const QString& text, Qt::TextFormat format) {
  // The box deletes itself on close, which nulls the QPointer, so the next call builds a fresh
  // box.
  if (!box) {
    box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Kept on top and non-modal, so the search and player windows stay usable while it is open.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setWindowModality(Qt::NonModal);
    box->setIcon(QMessageBox::NoIcon);
    // The single Close button is both the default and the escape button, so Enter and Escape both
    // close the box.
    QPushButton* close = box->addButton(DialogTexts::tr("Close"), QMessageBox::AcceptRole);
    box->setDefaultButton(close);
    box->setEscapeButton(close);
  }
  // Title, format and text are set on every call, also on a box that is already open, so asking
  // again shows the newest text.
  box->setWindowTitle(title);
  box->setAccessibleName(title);
  box->setTextFormat(format);
  box->setText(text);
  // show, raise and activateWindow together bring an already open box in front of the program's
  // other windows, with the keys in it.
  box->show();
  box->raise();
  box->activateWindow();
}

// What --help says of the page server: where it listens, whom it serves, and its bounds.
QString page_server_text() {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  // Integer arithmetic truncates each number: the request limit is divided by 1'000'000, so
  // 2'500'000 shows as 2; the held budget is shifted by 20, so 8'388'608 shows as 8; and durations
  // are cast to whole seconds, so 1500 ms shows as 1.
  return DialogTexts::tr(
             "\n"
             "The song pages come from a page server of its own on 127.0.0.1, port %1 (or a\n"
             "free one when that is taken), which answers this user's own programs alone: at\n"
             "most %2 connections, %3 MB a request or message, %4 MB held by all of them\n"
             "together, %5 s for a request or message to arrive, and %6 s for a connection\n"
             "on which nothing arrives.\n")
      .arg(kPageServerPort)
      .arg(PageServer::kMostConnections)
      .arg(PageServer::kLargestRequest / 1'000'000)
      .arg(PageServer::kHeldBudget >> 20)
      .arg(duration_cast<seconds>(PageServer::kRequestTime).count())
      .arg(duration_cast<seconds>(PageServer::kIdleTime).count());
}

QString product_site() {
  // The view is copied into a std::u16string first because QString::fromStdU16String takes a
  // string, not a view.
  return QString::fromStdU16String(std::u16string(kProductSite));
}

}  // namespace

QString version_text() {
  // QUAVERLY_VERSION is a build-time macro, and it is left untranslated.
  return QStringLiteral("quaverly %1").arg(QStringLiteral(QUAVERLY_VERSION));
}

QString usage_text() {
  return DialogTexts::tr(
      "Usage: quaverly [PROGRAM-PATH]\n"
      "       quaverly --help | --version\n"
      "\n"
      "Shows a small search window: type an artist or a song and the songs found fill a\n"
      "list; open one to find its music video. PROGRAM-PATH is the program file that\n"
      "the autostart entry starts (by default the running program's own file).\n"
      "\n"
      "  --help     print this text and end\n"
      "  --version  print the version and end\n") +
         page_server_text();
}

void show_help(QWidget* parent) {
  // Static for the program's lifetime, so Help keeps one box across calls, apart from About's and
  // the message's boxes.
  static QPointer<QMessageBox> box;
  const QString text = DialogTexts::tr(
      "<p><b>Finding a song</b><br>Type an artist or a song into the search box: the songs "
      "found fill the list above it as you type. <b>Enter</b> searches at once (also again, "
      "after Last.fm could not be reached).</p>"
      "<p><b>The list</b><br><b>Down</b> or <b>Page Down</b> goes from the box into the list; "
      "<b>Up</b>, <b>Down</b>, <b>Page Up</b> and <b>Page Down</b> move in it; <b>Enter</b> "
      "opens the song. <b>Escape</b> goes back to the box; <b>Escape</b> in the box empties it "
      "(<b>Ctrl+Z</b> brings the text back).</p>"
      "<p><b>A song's page</b><br><b>Tab</b> and <b>Shift+Tab</b> move between its buttons and "
      "links (a ring shows where you are); <b>Enter</b> presses the one with the ring; "
      "<b>Escape</b> goes back to the list. <b>Stop</b> ends the search and shows what was "
      "found.</p>"
      "<p><b>The menu</b><br><b>F10</b>, <b>Shift+F10</b>, the <b>Menu</b> key or <b>Alt+M</b> "
      "opens it; the arrows choose, <b>Enter</b> runs the entry, <b>Escape</b> closes it.</p>");
  show_box(box, parent, DialogTexts::tr("Quaverly Help"), text, Qt::RichText);
}

void show_about(QWidget* parent) {
  static QPointer<QMessageBox> box;
  const QString site = product_site();
  const QString text =
      DialogTexts::tr(
          "<p><b>Quaverly %1</b></p>"
          "<p>Finds the music video of a song on several video sites at once.</p>"
          "<p>Licence: all rights reserved by the Quaverly developers; no licence has been "
          "chosen yet.</p>"
          "<p>Website: %2</p>")
          .arg(QStringLiteral(QUAVERLY_VERSION), site.toHtmlEscaped());
  show_box(box, parent, DialogTexts::tr("About Quaverly"), text, Qt::RichText);
}

void show_message(QWidget* parent, const QString& text) {
  static QPointer<QMessageBox> box;
  // Plain text, so any markup in a message is shown literally rather than interpreted.
  show_box(box, parent, QStringLiteral("Quaverly"), text, Qt::PlainText);
}

}  // namespace qv::ui
