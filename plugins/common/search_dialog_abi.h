// The search dialog library (plugins/searchdialog.so) draws a plug-in's search window with Qt.
// A plug-in loads it from its base folder at the first window call and talks to it through the
// exports below: a plain description of the window goes in (title, gadgets, texts, skin calls,
// the plug-in's window callback), the user's choices come out. Machine words and UTF-16 texts
// only, so the plug-in itself never sees Qt.
#pragma once

#include <cstdint>

#include "plugins/common/skinkit.h"
#include "plugins/common/window/window_messages.h"

namespace qv::plugin::dialog {

enum GadgetKind : intptr_t {
  kLabel = 1,
  kTextField = 2,  // the search text; focused and selected when the window shows
  kSelector = 3,   // a drop-down list of items; value = the selected position
  kCheckBox = 4,   // value = 0 or 1
  kConfirmButton = 5,
  kCancelButton = 6,
};

struct Gadget {
  intptr_t kind;
  intptr_t x, y, width, height;  // a selector's height is the height of its open list
  const char16_t* text;          // label, check box or button text
  const char16_t* const* items;  // selector entries
  intptr_t item_count;
  intptr_t value;        // the selector position or check state to start with
  intptr_t see_through;  // 1: a gadget background cut from the skin's window image
};

// skinkit's calls as the plug-in makes them: each looks its export up by name when called and
// gives 0 when the library or the export is missing.
struct SkinCalls {
  skinkit::OpenSkinWindowFn open_window;
  skinkit::GetWindowImageIDFn window_image_id;
  skinkit::GetWindowImageFn window_image;
  skinkit::SkinButtonGadgetFn button_gadget;
  skinkit::GetWindowEventFn window_event;
  skinkit::ButtonEventsFn button_events;
};

struct Description {
  const char16_t* title;
  intptr_t width, height;
  intptr_t parent;  // QWidget* to centre on, or 0 for the screen
  const Gadget* gadgets;
  intptr_t gadget_count;
  const SkinCalls* skin;
  WindowCallbackFn window_callback;            // asked how to paint each control
  CreateGadgetBackgroundFn create_background;  // called for the see-through gadgets
};

// What SearchDialogCreate made: the hidden window, its skin handle (0 unskinned) and one handle
// per gadget of the description, in its order (a button skinkit drew has its gadget number).
struct Built {
  intptr_t window;
  intptr_t skin;
  intptr_t* gadgets;  // the caller's array of gadget_count cells
};

// What the user left in the window when it closed: the search text (valid until the next call
// into the library) and one value per gadget (selector positions, check states; 0 otherwise).
struct Choice {
  const char16_t* text;
  intptr_t* values;  // the caller's array of gadget_count cells
};

// SearchDialogReady (): 1 when a window can be shown from the calling thread: it is the thread
// of the process's QApplication, or there is none yet and a display is there (one is made).
inline constexpr char kReady[] = "SearchDialogReady";
using ReadyFn = intptr_t (*)();

// SearchDialogCreate (description, built): builds the hidden window, centred on the parent,
// skins it through the skin calls and fills built. Returns the window, 0 on failure.
inline constexpr char kCreate[] = "SearchDialogCreate";
using CreateFn = intptr_t (*)(const Description* description, Built* built);

// SearchDialogRun (window, text, parent, choice): disables the parent, puts text into the text
// field (unless text is null), shows the window in front with the text field focused and
// selected, and runs its events (1 ms pauses) until Enter or the confirm button (returns 1) or
// Escape, the cancel button, closing the window or SearchDialogDestroy (returns 0). Then hides
// the window, enables the parent and fills choice.
inline constexpr char kRun[] = "SearchDialogRun";
using RunFn = intptr_t (*)(intptr_t window, const char16_t* text, intptr_t parent, Choice* choice);

// SearchDialogDestroy (window): closes and deletes the window; a running window ends its run
// first. From another thread the deletion is queued to the window's thread.
inline constexpr char kDestroy[] = "SearchDialogDestroy";
using DestroyFn = intptr_t (*)(intptr_t window);

// SearchDialogCutBackground (gadget, window, image_id, bitmap): a pattern brush of the part of
// the image that lies under the gadget in its window; the bitmap made for it goes to *bitmap.
// 0 when gadget or window is no widget or there is no image.
inline constexpr char kCutBackground[] = "SearchDialogCutBackground";
using CutBackgroundFn = intptr_t (*)(intptr_t gadget, intptr_t window, intptr_t image_id,
                                     intptr_t* bitmap);

// SearchDialogFreeBackground (brush, bitmap): deletes what SearchDialogCutBackground made.
inline constexpr char kFreeBackground[] = "SearchDialogFreeBackground";
using FreeBackgroundFn = intptr_t (*)(intptr_t brush, intptr_t bitmap);

}  // namespace qv::plugin::dialog
