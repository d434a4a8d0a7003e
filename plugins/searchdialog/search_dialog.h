// The search window as Qt draws it: a dialog built from a plug-in's description, skinned through
// the plug-in's skin calls, run by its own event loop until the user confirms or cancels.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/common/search_dialog_abi.h"

class QLineEdit;

namespace qv::searchdialog {

class SearchDialog : public QWidget {
 public:
  // Builds the hidden window and fills built (its gadgets' handles and the skin handle).
  SearchDialog(const plugin::dialog::Description& description, plugin::dialog::Built& built);
  ~SearchDialog() override;

  // The dialog behind a handle SearchDialogCreate gave, or null once it is gone.
  static SearchDialog* of(intptr_t handle);

  // SearchDialogRun: returns 1 when confirmed. choice.text stays valid until the next run.
  intptr_t run(const char16_t* text, intptr_t parent, plugin::dialog::Choice& choice);
  // Ends a running dialog (as cancelled), to be deleted once its run returns; deletes it at
  // once when it is not running.
  void destroy();
  bool destroy_requested() const { return destroy_requested_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  enum class Outcome { open, confirmed, cancelled };

  struct Gadget {
    plugin::dialog::GadgetKind kind;
    QWidget* widget;  // null for a button the skin draws
    intptr_t number;  // the skin's gadget number of such a button
  };

  void add_gadget(const plugin::dialog::Gadget& gadget, intptr_t button_image, intptr_t image_id,
                  plugin::CreateGadgetBackgroundFn create_background);
  void centre_on(intptr_t parent);
  // Asks the window callback how to paint each control, once.
  void paint_controls();
  void take_skin_events();
  void fill_choice(plugin::dialog::Choice& choice);

  std::vector<Gadget> gadgets_;
  QLineEdit* text_field_ = nullptr;
  plugin::dialog::SkinCalls skin_calls_{};
  intptr_t skin_ = 0;
  plugin::WindowCallbackFn callback_ = nullptr;
  bool controls_painted_ = false;
  bool running_ = false;
  bool destroy_requested_ = false;
  Outcome outcome_ = Outcome::open;
};

}  // namespace qv::searchdialog
