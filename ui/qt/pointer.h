// The pointer's desktop position and the primary button as the display server has them now,
// whatever window the pointer is over.
#pragma once

#include "ui/core/app/desktop_port.h"

namespace qv::ui {

PointerState query_pointer();

}  // namespace qv::ui
