// The two libraries behind a plug-in's search window: the skin library (plugins/skinkit.so) and
// the search dialog library (plugins/searchdialog.so). Both draw with Qt, so neither is loaded
// by initSide: each is loaded from the base folder at the first call that needs it, and a
// plug-in that is never asked for a window never brings Qt into its process.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/common/search_dialog_abi.h"

namespace qv::plugin {

// The search dialog library's functions; null when the library or one of them is missing.
struct DialogLibrary {
  dialog::ReadyFn ready;
  dialog::CreateFn create;
  dialog::RunFn run;
  dialog::DestroyFn destroy;
  dialog::CutBackgroundFn cut_background;
  dialog::FreeBackgroundFn free_background;
};

// Loads the dialog library at the first call (later calls give the same answer).
const DialogLibrary* dialog_library();
// The dialog library if an earlier call loaded it; never loads it.
const DialogLibrary* loaded_dialog_library();

// skinkit's calls: each loads the skin library at its first use, looks its export up by name and
// yields 0 when the library or the export is missing.
const dialog::SkinCalls& skin_calls();
// GetSkinName as text; empty without the library.
std::u16string skin_name();
intptr_t close_skin_window(intptr_t skin);

}  // namespace qv::plugin
