/*
 * Builds a Qt window from a plug-in's dialog description and runs it as a modal search prompt. The
 * constructor creates one gadget per description entry (a label, text field, selector, check box,
 * or a confirm or cancel button that the skin may draw instead) and reports each gadget's handle
 * back through `built`. `run` disables the owner and shows the window, then alternates Qt event
 * processing with polling the skin's events until a shortcut, button, close or skin event sets the
 * outcome. It then hides the window and copies the text and selector or check-box values into the
 * choice. Handles are the dialog's own address, checked against a set of live dialogs.
 */
#include "plugins/searchdialog/search_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <chrono>
#include <set>
#include <thread>

#include "plugins/searchdialog/application.h"

namespace qv::searchdialog {
namespace {

namespace dialog = plugin::dialog;

// The live dialogs (touched on the widget thread only).
std::set<const SearchDialog*>& live_dialogs() {
  // `of()` looks handles up here, so a handle to a dialog that has been deleted yields null
  // instead of being used.
  static std::set<const SearchDialog*> dialogs;
  return dialogs;
}

// The text of the last choice; it stays valid until the next run.
std::u16string& chosen_text() {
  // One string serves every dialog, so any dialog's next run replaces the text an earlier choice
  // pointed to.
  static std::u16string text;
  return text;
}

QString qtext(const char16_t* text) {
  // A null pointer gives an empty QString.
  return text ? QString::fromUtf16(text) : QString();
}

// The height a selector shows when closed; the description gives the height of its open list.
constexpr int kSelectorHeight = 20;

// Applies what the window callback answered for a control.
void apply_paint(QWidget* control, intptr_t result, const plugin::ControlPaint& paint) {
  // When the callback asks for default handling, the control keeps its palette unchanged.
  if (result == plugin::kDefaultHandling) return;
  QPalette palette = control->palette();
  // A null-brush answer or a transparent request stops the control from filling its own
  // background.
  if (result == plugin::kNullBrush || paint.transparent) control->setAutoFillBackground(false);
  if (result != plugin::kNullBrush) {
    // The brush fills the control's rectangle behind whatever the control draws itself.
    palette.setBrush(QPalette::Window, *reinterpret_cast<const QBrush*>(result));
    control->setBackgroundRole(QPalette::Window);
    control->setAutoFillBackground(true);
  }
  // The colour goes into three roles so that labels, buttons and check boxes all draw their text
  // in it.
  if (paint.text_rgb != plugin::kKeepTextColor) {
    const QColor color(QRgb(static_cast<uint32_t>(paint.text_rgb)));
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
  }
  control->setPalette(palette);
}

}  // namespace

SearchDialog::SearchDialog(const dialog::Description& description, dialog::Built& built)
    : QWidget(nullptr, Qt::Dialog) {
  live_dialogs().insert(this);
  setWindowTitle(qtext(description.title));
  setFixedSize(static_cast<int>(description.width), static_cast<int>(description.height));
  callback_ = description.window_callback;
  if (description.skin) skin_calls_ = *description.skin;
  // This runs after `setFixedSize` because centring uses `width()` and `height()`.
  centre_on(description.parent);

  // The skin, the plug-in and `of()` all identify the window by this address.
  const intptr_t handle = reinterpret_cast<intptr_t>(this);
  if (skin_calls_.open_window) {
    skin_ = skin_calls_.open_window(handle, description.title, description.width,
                                    description.height, description.parent);
  }
  // Both values stay 0 without a skin, which means no button image and no background image.
  const intptr_t image_id =
      skin_ && skin_calls_.window_image_id ? skin_calls_.window_image_id(skin_) : 0;
  const intptr_t button_image =
      skin_ && skin_calls_.window_image ? skin_calls_.window_image(skin_) : 0;
  // Gadgets are added in description order, so index i in `gadgets_`, `built.gadgets` and
  // `choice.values` all refer to the same description entry.
  for (intptr_t i = 0; i < description.gadget_count; ++i) {
    add_gadget(description.gadgets[i], button_image, image_id, description.create_background);
  }

  // The shortcuts act only during `run` and only while nothing has been decided yet, so the first
  // outcome wins.
  const auto confirm = [this] {
    if (running_ && outcome_ == Outcome::open) outcome_ = Outcome::confirmed;
  };
  const auto cancel = [this] {
    if (running_ && outcome_ == Outcome::open) outcome_ = Outcome::cancelled;
  };
  // Key_Enter is the keypad key and Key_Return the main one; both confirm.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, confirm);
  }
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, cancel);

  built.window = handle;
  built.skin = skin_;
  // Each entry is the widget's address, or the skin's gadget number for a skin-drawn button.
  // Nothing is written when the caller passed no array.
  for (size_t i = 0; i < gadgets_.size(); ++i) {
    if (built.gadgets) {
      built.gadgets[i] =
          gadgets_[i].widget ? reinterpret_cast<intptr_t>(gadgets_[i].widget) : gadgets_[i].number;
    }
  }
}

SearchDialog::~SearchDialog() {
  // After this, `of()` returns null for this dialog's handle.
  live_dialogs().erase(this);
}

SearchDialog* SearchDialog::of(intptr_t handle) {
  const auto* dialog = reinterpret_cast<const SearchDialog*>(handle);
  // The pointer is only turned back into a dialog after the set has confirmed it is live.
  return live_dialogs().count(dialog) ? const_cast<SearchDialog*>(dialog) : nullptr;
}

void SearchDialog::add_gadget(const dialog::Gadget& gadget, intptr_t button_image,
                              intptr_t image_id,
                              plugin::CreateGadgetBackgroundFn create_background) {
  const QRect place(static_cast<int>(gadget.x), static_cast<int>(gadget.y),
                    static_cast<int>(gadget.width), static_cast<int>(gadget.height));
  const auto kind = static_cast<dialog::GadgetKind>(gadget.kind);
  QWidget* widget = nullptr;
  intptr_t number = 0;
  switch (kind) {
    case dialog::kLabel:
      widget = new QLabel(qtext(gadget.text), this);
      break;
    case dialog::kTextField:
      widget = text_field_ = new QLineEdit(qtext(gadget.text), this);
      break;
    case dialog::kSelector: {
      auto* selector = new QComboBox(this);
      for (intptr_t i = 0; i < gadget.item_count; ++i) selector->addItem(qtext(gadget.items[i]));
      selector->setCurrentIndex(static_cast<int>(gadget.value));
      // The description height sets how many items the open list shows. For example, 300 / 20 − 1
      // = 14 items, while a height of 30 gives 1 − 1 = 0, which is raised to 1.
      selector->setMaxVisibleItems(std::max(1, place.height() / kSelectorHeight - 1));
      widget = selector;
      break;
    }
    case dialog::kCheckBox: {
      auto* box = new QCheckBox(qtext(gadget.text), this);
      box->setChecked(gadget.value != 0);
      widget = box;
      break;
    }
    case dialog::kConfirmButton:
    case dialog::kCancelButton: {
      const Outcome outcome =
          kind == dialog::kConfirmButton ? Outcome::confirmed : Outcome::cancelled;
      // The skin returns a nonzero gadget number when it drew the button itself.
      if (skin_ && skin_calls_.button_gadget) {
        number = skin_calls_.button_gadget(skin_, skinkit::kAnyGadget, gadget.x, gadget.y,
                                           gadget.width, gadget.height, gadget.text, button_image);
      }
      if (number == 0) {
        // Without the skin's buttons the window still has plain ones.
        auto* button = new QPushButton(qtext(gadget.text), this);
        button->setAutoDefault(false);
        // A click counts only during a run that has not been decided yet.
        connect(button, &QPushButton::clicked, this, [this, outcome] {
          if (running_ && outcome_ == Outcome::open) outcome_ = outcome;
        });
        widget = button;
      }
      break;
    }
  }
  if (widget) {
    // The object name carries the gadget's index, for example "gadget3".
    widget->setObjectName(QStringLiteral("gadget%1").arg(gadgets_.size()));
    // A selector's widget is only `kSelectorHeight` tall, because its described height is spent on
    // the open list.
    widget->setGeometry(kind == dialog::kSelector
                            ? QRect(place.topLeft(), QSize(place.width(), kSelectorHeight))
                            : place);
    if (gadget.see_through && create_background) {
      create_background(reinterpret_cast<intptr_t>(widget), reinterpret_cast<intptr_t>(this),
                        image_id);
    }
  }
  // The entry is recorded even when no widget was made, so the indices stay aligned with the
  // description.
  gadgets_.push_back(Gadget{kind, widget, number});
}

void SearchDialog::centre_on(intptr_t parent) {
  QRect area;
  // The window is centred over the owner's top-level frame, otherwise over the primary screen's
  // free area; with neither, it stays where it is.
  if (QWidget* over = widget_of(parent)) {
    area = over->window()->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // For an area of 0,0 1920×1040 and a 300×150 dialog, the centre is (959,519), so the dialog
  // moves to (809,444).
  if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
}

void SearchDialog::paint_controls() {
  // This happens once per dialog, at its first run, and only when a window callback was given.
  if (controls_painted_ || !callback_) return;
  controls_painted_ = true;
  const intptr_t window = reinterpret_cast<intptr_t>(this);
  for (const Gadget& gadget : gadgets_) {
    // Text fields are never repainted. Skin-drawn buttons have no widget to paint.
    if (!gadget.widget || gadget.kind == dialog::kTextField) continue;
    const bool button =
        gadget.kind == dialog::kConfirmButton || gadget.kind == dialog::kCancelButton;
    // The callback receives the address of `paint` and may change it; the widget's address goes
    // along as the control.
    plugin::ControlPaint paint{0, plugin::kKeepTextColor};
    const intptr_t result = callback_(
        window, button ? plugin::kMessageButtonBackground : plugin::kMessageStaticBackground,
        reinterpret_cast<intptr_t>(&paint), reinterpret_cast<intptr_t>(gadget.widget));
    apply_paint(gadget.widget, result, paint);
  }
}

void SearchDialog::take_skin_events() {
  if (!skin_) return;
  skinkit::Event event{};
  // All queued window events are drained; a close event cancels if the run is still open.
  while (skin_calls_.window_event && skin_calls_.window_event(skin_, &event)) {
    if (event.code == skinkit::kEventClosed && outcome_ == Outcome::open) {
      outcome_ = Outcome::cancelled;
    }
  }
  // Each clicked skin number is matched only against skin-drawn buttons, which are the gadgets
  // without a widget.
  while (const intptr_t clicked =
             skin_calls_.button_events ? skin_calls_.button_events(skin_) : 0) {
    for (const Gadget& gadget : gadgets_) {
      if (gadget.widget || gadget.number != clicked || outcome_ != Outcome::open) continue;
      if (gadget.kind == dialog::kConfirmButton) outcome_ = Outcome::confirmed;
      if (gadget.kind == dialog::kCancelButton) outcome_ = Outcome::cancelled;
    }
  }
}

intptr_t SearchDialog::run(const char16_t* text, intptr_t parent, dialog::Choice& choice) {
  // A nested call returns 0 at once and leaves `choice` untouched.
  if (running_) return 0;
  running_ = true;
  outcome_ = Outcome::open;
  // The QPointer becomes null if the owner is deleted during the loop, so a deleted widget is
  // never re-enabled.
  const QPointer<QWidget> owner = widget_of(parent);
  if (owner) owner->setEnabled(false);
  // Without new text, the field keeps whatever the last run left in it.
  if (text && text_field_) text_field_->setText(QString::fromUtf16(text));
  paint_controls();

  show();
  raise();
  activateWindow();
  if (text_field_) {
    text_field_->setFocus();
    text_field_->selectAll();
  }
  // Skin events from before this run (a click on the hidden window) do not count.
  take_skin_events();
  // This reset discards any outcome those stale events set.
  outcome_ = Outcome::open;
  // `processEvents` drives the shortcuts, buttons and `closeEvent`. A `destroy()` during the run
  // also ends the loop.
  while (outcome_ == Outcome::open && !destroy_requested_) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    take_skin_events();
    if (outcome_ != Outcome::open) break;
    // The 1 ms pause stops the polling loop from keeping a core fully busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  hide();
  if (owner) owner->setEnabled(true);
  // The choice is filled even when the run was cancelled.
  fill_choice(choice);
  running_ = false;
  // A dialog destroyed during its run reports 0 even if the user had already confirmed.
  return outcome_ == Outcome::confirmed && !destroy_requested_ ? 1 : 0;
}

void SearchDialog::fill_choice(dialog::Choice& choice) {
  // The text is copied into the shared static string so the pointer stays valid after `run`
  // returns.
  chosen_text() = text_field_ ? text_field_->text().toStdU16String() : std::u16string();
  choice.text = chosen_text().c_str();
  if (!choice.values) return;
  // The caller's `values` array needs one entry per gadget. Selectors give their index, check
  // boxes 0 or 1, and every other gadget 0.
  for (size_t i = 0; i < gadgets_.size(); ++i) {
    intptr_t value = 0;
    if (auto* selector = qobject_cast<QComboBox*>(gadgets_[i].widget)) {
      value = selector->currentIndex();
    } else if (auto* box = qobject_cast<QCheckBox*>(gadgets_[i].widget)) {
      value = box->isChecked() ? 1 : 0;
    }
    choice.values[i] = value;
  }
}

void SearchDialog::destroy() {
  // While running, the object is still in use by the loop in `run`, so it is only flagged and
  // hidden; the loop then ends and `run` returns 0.
  if (running_) {
    destroy_requested_ = true;
    hide();
    return;
  }
  delete this;
}

void SearchDialog::closeEvent(QCloseEvent* event) {
  // The window stays for the next call; closing it cancels.
  event->ignore();
  if (running_ && outcome_ == Outcome::open) outcome_ = Outcome::cancelled;
}

}  // namespace qv::searchdialog
