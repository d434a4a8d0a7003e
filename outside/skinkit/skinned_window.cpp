/*
 * Implements SkinnedWindow. The constructor records the skin in a process-wide set, makes the
 * window frameless and fixed in size, installs itself as an event filter and adds a close button.
 * The filter paints the background, drags the window by its title bar and queues close events.
 * add_button adds SkinButton instances whose clicks are queued, and take_event and take_click
 * drain those queues oldest first. of() accepts only addresses still in the set, and the
 * destructor removes them.
 */
#include "outside/skinkit/skinned_window.h"

#include <QMouseEvent>
#include <QPainter>
#include <set>

namespace qv::skinkit {
namespace {

// Every live skin's address is kept here; a function-local static, built on first use.
std::set<const SkinnedWindow*>& live_skins() {
  static std::set<const SkinnedWindow*> skins;
  return skins;
}

// Side of the square close button, in pixels.
constexpr int kCloseButtonSize = 18;

// A button drawn with the skin's button faces: normal, hovered, pressed.
class SkinButton : public QAbstractButton {
 public:
  SkinButton(QWidget* parent, const QImage& faces, const QColor& text)
      : QAbstractButton(parent), faces_(faces), text_(text) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The faces are stacked vertically: in a 60-row strip each face is 20 rows, and the pressed
    // face (2) starts at row 40.
    const int face_height = faces_.height() / kButtonFaces;
    // Pressed takes priority over hovered.
    const int face = isDown() ? 2 : underMouse() ? 1 : 0;
    painter.drawImage(rect(), faces_, QRect(0, face * face_height, faces_.width(), face_height));
    painter.setPen(text_);
    // While pressed, the caption moves one pixel right and down.
    painter.drawText(rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter,
                     text());
  }

 private:
  QImage faces_;
  QColor text_;
};

// The title bar's close button.
class CloseButton : public QAbstractButton {
 public:
  CloseButton(QWidget* parent, const SkinLook& look) : QAbstractButton(parent), look_(look) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Close"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset puts the one-pixel outline on whole pixels inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(underMouse() ? look_.button_top : look_.title_bottom);
    painter.setPen(look_.title_text);
    painter.drawRoundedRect(box, 3, 3);
    // The cross sits 5 pixels inside the rounded box.
    const QRectF cross = box.adjusted(5, 5, -5, -5);
    painter.setPen(QPen(look_.title_text, 2));
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
  }

 private:
  SkinLook look_;
};

}  // namespace

SkinnedWindow::SkinnedWindow(QWidget* window, const SkinLook& look, const QString& title, int width,
                             int height)
    : window_(window),
      look_(look),
      background_(window_image(look, width, height, title)),
      button_faces_(skinkit::button_image(look)) {
  live_skins().insert(this);
  window->setWindowFlag(Qt::FramelessWindowHint, true);
  window->setFixedSize(width, height);
  window->installEventFilter(this);
  auto* close = new CloseButton(window, look);
  close->setObjectName(QStringLiteral("skinClose"));
  // The button is placed 6 pixels from the right edge and centred in the title bar: for width 400,
  // x = 400 - 18 - 6 = 376 and y = (30 - 18) / 2 = 6.
  close->setGeometry(width - kCloseButtonSize - 6, (kTitleBarHeight - kCloseButtonSize) / 2,
                     kCloseButtonSize, kCloseButtonSize);
  QObject::connect(close, &QAbstractButton::clicked, this, [this] {
    // A click only queues kEventClosed for take_event; the window itself is not closed here.
    events_.push_back(Event{kEventClosed, 0});
  });
  close_button_ = close;
  window->update();
}

SkinnedWindow::~SkinnedWindow() {
  live_skins().erase(this);
  // window_ is a QPointer: if the widget is already destroyed, its child buttons went with it and
  // nothing more is needed.
  if (!window_) return;
  window_->removeEventFilter(this);
  // Buttons already destroyed read as null through their QPointer, and deleting null does nothing.
  delete close_button_.data();
  for (const QPointer<QAbstractButton>& button : buttons_) delete button.data();
  // Repaints the window, which no longer draws the skin background because the filter is removed.
  window_->update();
}

SkinnedWindow* SkinnedWindow::of(intptr_t handle) {
  const auto* skin = reinterpret_cast<const SkinnedWindow*>(handle);
  // Only addresses found in the live set are cast back, so 0 or the address of a deleted skin
  // gives null.
  return live_skins().count(skin) ? const_cast<SkinnedWindow*>(skin) : nullptr;
}

intptr_t SkinnedWindow::add_button(intptr_t number, const QRect& place, const QString& caption,
                                   intptr_t image) {
  // Returns 0 once the window is gone.
  if (!window_) return 0;
  // kAnyGadget takes the next counter value, counting from 1; explicitly given numbers do not
  // advance the counter.
  if (number == kAnyGadget) number = next_number_++;
  // Zero or negative numbers are refused, which keeps 0 free as take_click's "no click" value.
  if (number <= 0) return 0;
  // An image handle equal to window_image_id uses the background as the face strip; any other
  // value uses the button strip.
  const QImage& faces =
      image == reinterpret_cast<intptr_t>(&background_) ? background_ : button_faces_;
  auto* button = new SkinButton(window_, faces, look_.button_text);
  button->setObjectName(QStringLiteral("skinButton%1").arg(number));
  button->setText(caption);
  button->setGeometry(place);
  QObject::connect(button, &QAbstractButton::clicked, this,
                   [this, number] { clicks_.push_back(number); });
  button->show();
  buttons_.push_back(button);
  return number;
}

intptr_t SkinnedWindow::take_event(Event* event) {
  // Starts zeroed, so an empty queue yields the code 0.
  Event next{0, 0};
  if (!events_.empty()) {
    next = events_.front();
    events_.pop_front();
  }
  if (event) *event = next;
  return next.code;
}

intptr_t SkinnedWindow::take_click() {
  if (clicks_.empty()) return 0;
  const intptr_t number = clicks_.front();
  clicks_.pop_front();
  return number;
}

bool SkinnedWindow::eventFilter(QObject* watched, QEvent* event) {
  // Only events of the skinned window are handled; all other objects' events pass through.
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Paint: {
      // The background is painted, then false is returned, so the widget still receives the paint
      // event afterwards.
      QPainter painter(window_);
      painter.drawImage(0, 0, background_);
      break;
    }
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A left press within the top kTitleBarHeight rows starts a drag. The offset from the
      // window's corner is kept so the window does not jump to the cursor.
      if (mouse->button() == Qt::LeftButton && mouse->position().y() < kTitleBarHeight) {
        dragging_ = true;
        drag_offset_ = mouse->globalPosition().toPoint() - window_->pos();
        // Returning true consumes the press, so the widget never sees it.
        return true;
      }
      break;
    }
    case QEvent::MouseMove:
      if (dragging_) {
        // The new position is the global cursor position minus the offset taken at the press.
        window_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - drag_offset_);
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (dragging_) {
        dragging_ = false;
        return true;
      }
      break;
    case QEvent::Close:
      // Closed by the window system: the same event as the close button.
      events_.push_back(Event{kEventClosed, 0});
      // The close event is not consumed, so the window still goes on to close.
      break;
    default:
      break;
  }
  return false;
}

}  // namespace qv::skinkit
