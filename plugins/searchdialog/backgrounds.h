// Gadget backgrounds cut from a skin image: a pattern brush of the part of the image under a
// gadget, and its bitmap.
#pragma once

#include <cstdint>

namespace qv::searchdialog {

intptr_t cut_background(intptr_t gadget, intptr_t window, intptr_t image_id, intptr_t* bitmap);
void free_background(intptr_t brush, intptr_t bitmap);

}  // namespace qv::searchdialog
