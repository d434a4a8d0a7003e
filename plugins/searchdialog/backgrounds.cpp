/*
 * Copies the part of a skin image lying under a gadget into a new pixmap, and a pattern brush of
 * it, both handed out as machine words. Later they are deleted together on the widget thread.
 */
#include "plugins/searchdialog/backgrounds.h"

#include <QBrush>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "plugins/searchdialog/application.h"

namespace qv::searchdialog {

// This returns 0 with bitmap 0 off the widget thread, for a zero image, for a handle that is no
// live widget, or when the gadget is not inside the window. The cut rectangle is the gadget's
// place in window coordinates. The caller owns both results until free_background.
intptr_t cut_background(intptr_t gadget, intptr_t window, intptr_t image_id, intptr_t* bitmap) {
  if (bitmap) *bitmap = 0;
  if (!on_widget_thread() || !image_id) return 0;
  QWidget* control = widget_of(gadget);
  QWidget* frame = widget_of(window);
  if (!control || !frame || (control != frame && !frame->isAncestorOf(control))) return 0;
  const auto* image = reinterpret_cast<const QImage*>(image_id);
  const QRect under(control->mapTo(frame, QPoint(0, 0)), control->size());
  auto* pixmap = new QPixmap(QPixmap::fromImage(image->copy(under)));
  if (bitmap) *bitmap = reinterpret_cast<intptr_t>(pixmap);
  return reinterpret_cast<intptr_t>(new QBrush(*pixmap));
}

void free_background(intptr_t brush, intptr_t bitmap) {
  // Deletion runs at once on the widget thread and is queued to it from any other.
  on_widget_thread_do([brush, bitmap] {
    delete reinterpret_cast<QBrush*>(brush);
    delete reinterpret_cast<QPixmap*>(bitmap);
  });
}

}  // namespace qv::searchdialog
