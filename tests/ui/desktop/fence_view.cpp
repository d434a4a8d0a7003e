// fence-view PAGE-SERVER-PORT URL: shows URL in a browser set up as the desktop program's is
// (BrowserFence: the page server on 127.0.0.1:PAGE-SERVER-PORT and data: addresses alone), waits
// for the page to load and settle, and prints what came of it, one line each:
//   loaded 0|1
//   blocked URL     every request the fence stopped
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

#include "ui/qt/browser_fence.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: fence-view PAGE-SERVER-PORT URL\n");
    return 2;
  }
  QWebEngineView view;
  view.setWindowFlags(Qt::FramelessWindowHint);
  qv::ui::BrowserFence* fence =
      qv::ui::BrowserFence::install(view.page(), static_cast<uint16_t>(std::atoi(argv[1])));
  fence->on_blocked = [](const QUrl& url) {
    std::printf("blocked %s\n", qPrintable(url.toString(QUrl::FullyEncoded)));
    std::fflush(stdout);
  };
  view.resize(236, 286);
  view.show();
  QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
    std::printf("loaded %d\n", ok ? 1 : 0);
    std::fflush(stdout);
    // Late requests (pictures, frames, prefetches) have their time too.
    QTimer::singleShot(1500, [&] { app.exit(0); });
  });
  view.load(QUrl(QString::fromLocal8Bit(argv[2])));
  return app.exec();
}
