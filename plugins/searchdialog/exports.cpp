// The exports of searchdialog.so (see plugins/common/search_dialog_abi.h).
#include "plugins/common/plugin_abi.h"
#include "plugins/common/search_dialog_abi.h"
#include "plugins/searchdialog/application.h"
#include "plugins/searchdialog/backgrounds.h"
#include "plugins/searchdialog/search_dialog.h"

namespace dialog = qv::plugin::dialog;
using qv::searchdialog::SearchDialog;

QV_PLUGIN_EXPORT intptr_t SearchDialogReady() {
  return qv::searchdialog::ready_for_widgets() ? 1 : 0;
}

QV_PLUGIN_EXPORT intptr_t SearchDialogCreate(const dialog::Description* description,
                                             dialog::Built* built) {
  // Null arguments, or a thread where widgets cannot be made, give 0. Otherwise the new dialog's
  // address is the handle.
  if (!description || !built || !qv::searchdialog::ready_for_widgets()) return 0;
  auto* window = new SearchDialog(*description, *built);
  return reinterpret_cast<intptr_t>(window);
}

QV_PLUGIN_EXPORT intptr_t SearchDialogRun(intptr_t window, const char16_t* text, intptr_t parent,
                                          dialog::Choice* choice) {
  // Without a caller's choice, the results go into this local and are dropped.
  dialog::Choice ignored{nullptr, nullptr};
  dialog::Choice& out = choice ? *choice : ignored;
  // Off the widget thread, or for a handle SearchDialog::of does not accept, the call returns 0
  // without running.
  SearchDialog* dialog = qv::searchdialog::on_widget_thread() ? SearchDialog::of(window) : nullptr;
  if (!dialog) return 0;
  const intptr_t confirmed = dialog->run(text, parent, out);
  // When destroy_requested is true after run returns, the dialog is deleted here, after its result
  // was taken.
  if (dialog->destroy_requested()) delete dialog;
  return confirmed;
}

QV_PLUGIN_EXPORT intptr_t SearchDialogDestroy(intptr_t window) {
  // The handle is checked on the widget thread, so an unknown handle is ignored. The export
  // returns 0 whether or not the work was queued.
  qv::searchdialog::on_widget_thread_do([window] {
    if (SearchDialog* dialog = SearchDialog::of(window)) dialog->destroy();
  });
  return 0;
}

QV_PLUGIN_EXPORT intptr_t SearchDialogCutBackground(intptr_t gadget, intptr_t window,
                                                    intptr_t image_id, intptr_t* bitmap) {
  return qv::searchdialog::cut_background(gadget, window, image_id, bitmap);
}

QV_PLUGIN_EXPORT intptr_t SearchDialogFreeBackground(intptr_t brush, intptr_t bitmap) {
  qv::searchdialog::free_background(brush, bitmap);
  return 0;
}
