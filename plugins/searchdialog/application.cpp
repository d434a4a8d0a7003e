#include "plugins/searchdialog/application.h"

#include <sys/stat.h>

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <string>

namespace qv::searchdialog {
namespace {

// A display the application can connect to: a Wayland one, a chosen Qt platform, or an X
// display (a local one only when its socket is there, so that a stale DISPLAY does not end the
// process in Qt's start-up).
bool display_available() {
  if (std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM")) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const std::string name(display);
  if (name[0] != ':') return true;
  const std::string number = name.substr(1, name.find('.') - 1);
  struct stat info {};
  return stat(("/tmp/.X11-unix/X" + number).c_str(), &info) == 0;
}

}  // namespace

bool ready_for_widgets() {
  if (QCoreApplication* app = QCoreApplication::instance()) {
    return qobject_cast<QApplication*>(app) && app->thread() == QThread::currentThread();
  }
  if (!display_available()) return false;
  static int argc = 1;
  static char name[] = "searchdialog";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  return true;
}

bool on_widget_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && app->thread() == QThread::currentThread();
}

QWidget* widget_of(intptr_t handle) {
  if (!handle || !qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
  auto* widget = reinterpret_cast<QWidget*>(handle);
  return QApplication::allWidgets().contains(widget) ? widget : nullptr;
}

}  // namespace qv::searchdialog
