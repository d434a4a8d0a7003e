// The skin library's exports (plugins/skinkit.so) as a plug-in calls them: each is looked up by
// name at the time of the call. Windows are QWidget* and images QImage* owned by the library,
// all passed as machine words; texts are zero-terminated UTF-16. Nothing here needs Qt.
#pragma once

#include <cstdint>

namespace qv::skinkit {

// The event record GetWindowEvent fills.
struct Event {
  intptr_t code;    // kEventClosed, ...
  intptr_t gadget;  // the skinned gadget the event concerns, 0 for the window itself
};

// The user closed the skinned window (its close button or the window system's close).
inline constexpr intptr_t kEventClosed = 16;

// GetSkinName (): the name of the skin in use. The library reads it from the environment
// variable below at every call (default "slate"), so a changed name makes the next window a
// new one.
inline constexpr char kGetSkinName[] = "GetSkinName";
inline constexpr char kSkinEnvironmentVariable[] = "QUAVERLY_SKIN";
using GetSkinNameFn = const char16_t* (*)();

// OpenSkinWindow (window, title, width, height, parent): skins the window (frameless, the
// skin's background with a title bar and a close button, fixed to width x height) and returns
// the skin handle of the later calls; 0 when window is not a widget of this process.
inline constexpr char kOpenSkinWindow[] = "OpenSkinWindow";
using OpenSkinWindowFn = intptr_t (*)(intptr_t window, const char16_t* title, intptr_t width,
                                      intptr_t height, intptr_t parent);

// CloseSkinWindow (skin): takes the skin off its window and forgets the handle.
inline constexpr char kCloseSkinWindow[] = "CloseSkinWindow";
using CloseSkinWindowFn = intptr_t (*)(intptr_t skin);

// GetWindowImageID (skin): the skin's window background image (a QImage* of the window's
// size), valid until CloseSkinWindow.
inline constexpr char kGetWindowImageID[] = "GetWindowImageID";
using GetWindowImageIDFn = intptr_t (*)(intptr_t skin);

// GetWindowImage (skin): the image the skinned buttons are drawn with (a QImage* holding the
// normal, hovered and pressed faces stacked from the top).
inline constexpr char kGetWindowImage[] = "GetWindowImage";
using GetWindowImageFn = intptr_t (*)(intptr_t skin);

// SkinButtonGadget (skin, gadget, x, y, width, height, caption, image): a skinned button on the
// skin's window; gadget kAnyGadget asks the library to number it. Returns its gadget number.
inline constexpr char kSkinButtonGadget[] = "SkinButtonGadget";
inline constexpr intptr_t kAnyGadget = -1;
using SkinButtonGadgetFn = intptr_t (*)(intptr_t skin, intptr_t gadget, intptr_t x, intptr_t y,
                                        intptr_t width, intptr_t height, const char16_t* caption,
                                        intptr_t image);

// GetWindowEvent (skin, event): takes the oldest skin event into the record and returns its
// code; 0 (and a zeroed record) when none waits.
inline constexpr char kGetWindowEvent[] = "GetWindowEvent";
using GetWindowEventFn = intptr_t (*)(intptr_t skin, Event* event);

// ButtonEvents (skin): the gadget number of a skinned button clicked since the last call (the
// oldest first), or 0.
inline constexpr char kButtonEvents[] = "ButtonEvents";
using ButtonEventsFn = intptr_t (*)(intptr_t skin);

}  // namespace qv::skinkit
