// The messages a search window sends to its window callback (GetPageSearchCallback), and the
// gadget background entries the callback answers from. A window, a gadget, a brush and a bitmap
// are Qt objects (QWidget*, QBrush*, QPixmap*) handed around as machine words; only the search
// dialog library touches them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::plugin {

// callback (window, message, wParam, lParam). Before a control is first shown its window asks
// how to paint the control's background:
//   message  kMessageButtonBackground for push buttons, kMessageStaticBackground for labels,
//            selectors and check boxes
//   wParam   the address of the control's ControlPaint settings, which the callback may change
//   lParam   the control (QWidget*)
//   result   a QBrush* to fill the control's background with, kNullBrush to fill nothing (the
//            window shows through), or kDefaultHandling to keep the control's own look
// Any other message gets kDefaultHandling.
inline constexpr intptr_t kMessageButtonBackground = 0x0135;
inline constexpr intptr_t kMessageStaticBackground = 0x0138;

inline constexpr intptr_t kDefaultHandling = 0;
// The stock brush that paints nothing.
inline constexpr intptr_t kNullBrush = 1;

// How a control's text and background are drawn.
struct ControlPaint {
  intptr_t transparent;  // 1: no background of its own behind the text
  intptr_t text_rgb;     // 0xRRGGBB, or kKeepTextColor
};
inline constexpr intptr_t kKeepTextColor = -1;

// A gadget background entry: a gadget whose background is cut out of its window's skin image.
// The brush and its bitmap are made when the gadget is first painted.
struct GadgetBackground {
  intptr_t gadget;    // QWidget*
  intptr_t brush;     // QBrush*, 0 until first painted
  intptr_t bitmap;    // QPixmap*, 0 until first painted
  intptr_t window;    // QWidget*, the gadget's window
  intptr_t image_id;  // the skin's window image (QImage*)
};
static_assert(sizeof(GadgetBackground) == 5 * sizeof(intptr_t));
static_assert(offsetof(GadgetBackground, image_id) == 4 * sizeof(intptr_t));

using WindowCallbackFn = intptr_t (*)(intptr_t window, intptr_t message, intptr_t wparam,
                                      intptr_t lparam);
using CreateGadgetBackgroundFn = intptr_t (*)(intptr_t gadget, intptr_t window, intptr_t image_id);

}  // namespace qv::plugin
