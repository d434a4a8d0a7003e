// page-view OUT-FOLDER NAME:WIDTH:HEIGHT:FILE...: shows each song page FILE in a browser of
// WIDTH x HEIGHT window pixels as the desktop program does (no scripts of the page's own), saves
// it as OUT-FOLDER/NAME.png and prints what its layout measures, one line each:
//   NAME hscroll 0|1        the page or its version list scrolls sideways
//   NAME titleovercover 0|1 the song's title runs under the cover
//   NAME titlelines N       the most lines a version title takes
//   NAME infooff 0|1        a version's site and length run past the list's edge
//   NAME baseline PX        the largest distance between a label's middle and its button's
//   NAME headwidth W PAGE   the header's width and the page's (a scroll bar of the page's own
//                           would take from both)
#include <QApplication>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cstdio>

namespace {

constexpr char kMeasure[] = R"js(
(function () {
  function box(e) { return e ? e.getBoundingClientRect() : null; }
  var out = [];
  var d = document.documentElement, b = document.body, v = document.getElementById('versions');
  var sideways = d.scrollWidth > d.clientWidth || b.scrollWidth > b.clientWidth ||
                 (v && v.scrollWidth > v.clientWidth);
  out.push('hscroll ' + (sideways ? 1 : 0));
  var t = box(document.getElementById('title')), c = box(document.getElementById('cover'));
  out.push('titleovercover ' + (t && c && t.right > c.left + 0.5 ? 1 : 0));
  var lines = 0;
  document.querySelectorAll('.vtitle').forEach(function (e) {
    var h = parseFloat(getComputedStyle(e).lineHeight);
    lines = Math.max(lines, Math.round(box(e).height / h));
  });
  out.push('titlelines ' + lines);
  var off = 0;
  document.querySelectorAll('.vinfo').forEach(function (e) {
    var r = box(e);
    if (v && (r.right > box(v).right + 0.5 || e.scrollWidth > e.clientWidth + 1)) off = 1;
  });
  out.push('infooff ' + off);
  var worst = 0;
  document.querySelectorAll('.row').forEach(function (row) {
    var label = row.querySelector('.label'), button = row.querySelector('.button');
    if (!label || !button) return;
    var l = box(label), n = box(button);
    if (l.top >= n.bottom || n.top >= l.bottom) return;  // on lines of their own
    worst = Math.max(worst, Math.abs((l.top + l.bottom) / 2 - (n.top + n.bottom) / 2));
  });
  out.push('baseline ' + worst.toFixed(1));
  var head = box(document.getElementById('head'));
  out.push('headwidth ' + head.width.toFixed(1) + ' ' + d.clientWidth);
  return out.join('\n');
})()
)js";

struct Job {
  QString name;
  int width = 0;
  int height = 0;
  QString file;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: page-view OUT-FOLDER NAME:WIDTH:HEIGHT:FILE...\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  std::vector<Job> jobs;
  for (int i = 2; i < argc; ++i) {
    const QStringList parts = QString::fromLocal8Bit(argv[i]).split(':');
    if (parts.size() != 4) return 2;
    jobs.push_back({parts[0], parts[1].toInt(), parts[2].toInt(), parts[3]});
  }
  QWebEngineView view;
  view.setWindowFlags(Qt::FramelessWindowHint);
  view.page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  view.page()->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  view.move(0, 0);
  size_t next = 0;
  int failures = 0;
  std::function<void()> show_next = [&] {
    if (next == jobs.size()) {
      app.exit(failures);
      return;
    }
    const Job& job = jobs[next];
    view.resize(job.width, job.height);
    view.show();
    view.load(QUrl::fromLocalFile(job.file));
  };
  QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
    const Job job = jobs[next];
    if (!ok) ++failures;
    // The pictures and the layout settle, then the page is measured and saved.
    QTimer::singleShot(500, [&, job] {
      view.page()->runJavaScript(
          kMeasure, QWebEngineScript::ApplicationWorld, [&, job](const QVariant& result) {
            for (const QString& line : result.toString().split('\n')) {
              std::printf("%s %s\n", qPrintable(job.name), qPrintable(line));
            }
            std::fflush(stdout);
            if (!view.grab().save(out + "/" + job.name + ".png")) ++failures;
            ++next;
            QTimer::singleShot(0, show_next);
          });
    });
  });
  QTimer::singleShot(0, show_next);
  return app.exec();
}
