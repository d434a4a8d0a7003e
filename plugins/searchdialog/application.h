// The process's Qt application as the search dialog needs it.
#pragma once

#include <cstdint>

class QWidget;

namespace qv::searchdialog {

// True when widgets may be made on the calling thread: it is the QApplication's thread, or
// there is no application yet and a display is there (then one is made, for the rest of the
// process).
bool ready_for_widgets();

// True on the QApplication's thread.
bool on_widget_thread();

// The widget behind a machine word, or null when it is no live widget of this process.
QWidget* widget_of(intptr_t handle);

// Runs work on the QApplication's thread: at once when called there, else queued to it.
template <typename Work>
void on_widget_thread_do(Work work);

}  // namespace qv::searchdialog

#include <QCoreApplication>
#include <QMetaObject>

template <typename Work>
void qv::searchdialog::on_widget_thread_do(Work work) {
  if (on_widget_thread() || !QCoreApplication::instance()) {
    work();
  } else {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
  }
}
