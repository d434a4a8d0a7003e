// The gadget background list of a plug-in and the window callback that answers from it: a
// gadget with an entry is painted with the part of its window's skin image that lies under it,
// so the skin shows through the gadget.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/common/window/window_messages.h"

namespace qv::plugin {

// CreateGadgetBackGround: adds an entry for the gadget (no brush yet). Returns 0.
intptr_t create_gadget_background(intptr_t gadget, intptr_t window, intptr_t image_id);

// FreeGadgetBackGrounds: frees every entry's bitmap and brush and empties the list. Returns 0.
intptr_t free_gadget_backgrounds();

// Frees and removes the entries of the gadgets of one window (when the window goes, so that a
// later widget at a reused address never meets a stale entry).
void free_window_backgrounds(intptr_t window);

// GetPageSearchCallback: for a background message of a control with an entry, sets the paint
// settings to a transparent background and black text and returns the entry's brush (cut from
// the skin image at the first such message and kept); for a control without an entry, sets a
// transparent background and returns kNullBrush (so does an entry without an image to cut
// from). Every other message gets kDefaultHandling.
intptr_t search_window_callback(intptr_t window, intptr_t message, intptr_t wparam,
                                intptr_t lparam);

// A copy of the list, oldest entry first.
std::vector<GadgetBackground> gadget_backgrounds();

}  // namespace qv::plugin
