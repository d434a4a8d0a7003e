// quaverly-artwork OUTPUT-FOLDER: draws the desktop program's pictures in the blue of the song
// pages' buttons (a vertical gradient from #14546b to #65a9d7 under a #96d1f8 top line):
//   images/search_window.png  250x40, the search field and the menu button at 212,5 (28x28)
//   images/player_window.png  250x300, a frame around the song list and the browser
//   images/icon.png           256x256, the tray icon and the default row icon: a quaver
//   images/icons/quaverly-N.png  the same icon at N x N for the desktop's icon theme (16, 22,
//                             24, 32, 48, 64, 128)
//   images/animation.png      576x32, 18 frames of 32x32 for the row of a song being resolved
//   data/loader.gif           20x20, the loading clip of the player window
//   data/load.GIF             32x32, the loading picture of the song pages
//   data/back.png             48x48, the back button of the song pages (shown at 24x24, sharp on
//                             a screen of twice the pixels)
//   pages/note.png            68x68, the song pages' cover when the song's own does not load
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

#include "gif_writer.h"

namespace {

const QColor kDeep("#14546b");
const QColor kLight("#65a9d7");
const QColor kEdge("#96d1f8");
const QColor kDark("#1b435e");
const QColor kPanel("#f4f8fb");

QLinearGradient button_gradient(double top, double bottom) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, kDeep);
  g.setColorAt(1, kLight);
  return g;
}

QImage canvas(int width, int height, QColor fill = Qt::transparent) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(fill);
  return image;
}

// A rounded blue plate with the light top line, filling rect.
void plate(QPainter& p, const QRectF& rect, double radius) {
  p.setPen(Qt::NoPen);
  p.setBrush(kDark);
  p.drawRoundedRect(rect, radius, radius);
  p.setBrush(button_gradient(rect.top(), rect.bottom()));
  p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  p.setPen(QPen(kEdge, 1));
  p.drawLine(QPointF(rect.left() + radius, rect.top() + 1.5),
             QPointF(rect.right() - radius, rect.top() + 1.5));
}

// An eighth note (quaver) in a box of the given size at the origin.
QPainterPath quaver(double size) {
  QPainterPath path;
  const double s = size / 100.0;
  QPainterPath head;
  head.addEllipse(QPointF(0, 0), 17 * s, 12 * s);
  QTransform tilt;
  tilt.translate(36 * s, 76 * s);
  tilt.rotate(-22);
  path.addPath(tilt.map(head));
  path.addRect(QRectF(48 * s, 12 * s, 7 * s, 64 * s));  // stem
  QPainterPath flag;
  flag.moveTo(48 * s, 12 * s);
  flag.cubicTo(56 * s, 30 * s, 80 * s, 36 * s, 74 * s, 64 * s);
  flag.cubicTo(74 * s, 48 * s, 64 * s, 40 * s, 55 * s, 38 * s);
  flag.lineTo(55 * s, 12 * s);
  flag.closeSubpath();
  path.addPath(flag);
  return path.simplified();
}

QImage search_window() {
  QImage image = canvas(250, 40);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  plate(p, QRectF(0, 0, 250, 40), 7);
  // The field behind the search box (9,10 196x22): white with a soft inner shadow.
  p.setPen(QPen(kDark, 1));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(5.5, 6.5, 203, 28), 5, 5);
  p.setPen(QPen(QColor(0, 0, 0, 40), 1));
  p.drawLine(QPointF(10, 8.5), QPointF(204, 8.5));
  // The menu button at 212,5, 28x28.
  const QRectF button(212, 5, 28, 28);
  p.setPen(QPen(kEdge, 1));
  QLinearGradient shine(0, button.top(), 0, button.bottom());
  shine.setColorAt(0, kLight);
  shine.setColorAt(1, kDeep);
  p.setBrush(shine);
  p.drawRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
  for (double y : {12.5, 19.0, 25.5}) p.drawLine(QPointF(219, y), QPointF(233, y));
  return image;
}

QImage player_window() {
  QImage image = canvas(250, 300);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  plate(p, QRectF(0, 0, 250, 300), 8);
  p.setPen(QPen(kDark, 1));
  p.setBrush(kPanel);
  p.drawRoundedRect(QRectF(5.5, 5.5, 239, 289), 3, 3);
  return image;
}

QImage icon() {
  QImage image = canvas(256, 256);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QRadialGradient halo(128, 100, 150);
  halo.setColorAt(0, kLight);
  halo.setColorAt(1, kDeep);
  p.setPen(QPen(kDark, 6));
  p.setBrush(halo);
  p.drawEllipse(QRectF(8, 8, 240, 240));
  p.setPen(QPen(kEdge, 4));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(20, 20, 216, 216), 30 * 16, 120 * 16);
  p.translate(60, 52);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  p.drawPath(quaver(150).translated(4, 5));
  p.setBrush(Qt::white);
  p.drawPath(quaver(150));
  return image;
}

// A ring of n dots, the brightest at step, fading behind it; side x side on background.
QImage spinner(int side, int n, int step, QColor background, double dot) {
  QImage image = canvas(side, side, background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double radius = side / 2.0 - dot - 0.5;
  for (int i = 0; i < n; ++i) {
    const int age = (step - i + n) % n;
    const double angle = 2 * M_PI * i / n - M_PI / 2;
    QColor c = kDeep;
    const double t = std::min(1.0, age / (n * 0.7));
    c = QColor::fromRgbF(kDeep.redF() + (kEdge.redF() - kDeep.redF()) * t,
                         kDeep.greenF() + (kEdge.greenF() - kDeep.greenF()) * t,
                         kDeep.blueF() + (kEdge.blueF() - kDeep.blueF()) * t);
    p.setBrush(c);
    const double r = dot * (1.0 - 0.35 * t);
    p.drawEllipse(
        QPointF(side / 2.0 + radius * std::cos(angle), side / 2.0 + radius * std::sin(angle)), r,
        r);
  }
  return image;
}

// 18 frames: an arc turning around a small quaver.
QImage animation() {
  QImage image = canvas(576, 32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 18; ++i) {
    p.save();
    p.translate(32 * i, 0);
    p.setPen(QPen(QColor(20, 84, 107, 50), 3));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(2.5, 2.5, 27, 27));
    // The head of the arc at -20 degrees per frame (clockwise), its tail fading behind it.
    const double head = -20.0 * i;
    QConicalGradient sweep(16, 16, head);
    sweep.setColorAt(0, kDeep);
    sweep.setColorAt(0.45, kLight);
    sweep.setColorAt(0.8, QColor(150, 209, 248, 0));
    p.setPen(QPen(QBrush(sweep), 3.4, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(QRectF(2.5, 2.5, 27, 27), static_cast<int>(head * 16), 290 * 16);
    p.translate(8, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(kDeep);
    p.drawPath(quaver(17));
    p.restore();
  }
  return image;
}

QImage back_button() {
  QImage image = canvas(48, 48);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(2, 2);
  plate(p, QRectF(0, 0, 24, 24), 5);
  p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(7, 12), QPointF(17, 12));
  p.drawPolyline(QPolygonF({QPointF(11.5, 7.5), QPointF(7, 12), QPointF(11.5, 16.5)}));
  return image;
}

bool save(const QImage& image, const QString& path) {
  if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: quaverly-artwork OUTPUT-FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  out.mkpath("images/icons");
  out.mkpath("data");
  out.mkpath("pages");
  std::vector<QImage> loader;
  std::vector<QImage> load;
  for (int i = 0; i < 12; ++i) {
    loader.push_back(spinner(20, 8, i % 8, Qt::white, 2.2));  // over the white song list
    load.push_back(spinner(32, 12, i, Qt::white, 3.0));
  }
  const bool ok = save(search_window(), out.filePath("images/search_window.png")) &&
                  save(player_window(), out.filePath("images/player_window.png")) &&
                  save(icon(), out.filePath("images/icon.png")) &&
                  save(animation(), out.filePath("images/animation.png")) &&
                  save(back_button(), out.filePath("data/back.png")) &&
                  save(icon().scaled(68, 68, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                       out.filePath("pages/note.png")) &&
                  artwork::write_gif(out.filePath("data/loader.gif"),
                                     std::vector<QImage>(loader.begin(), loader.begin() + 8), 10) &&
                  artwork::write_gif(out.filePath("data/load.GIF"), load, 8);
  bool icons = true;
  for (int side : {16, 22, 24, 32, 48, 64, 128}) {
    icons = icons && save(icon().scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                          out.filePath(QString("images/icons/quaverly-%1.png").arg(side)));
  }
  return ok && icons ? 0 : 1;
}
