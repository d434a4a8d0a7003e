// The shared temporary folder and file helpers, as the desktop program's tests name them.
#pragma once

#include "tests/support/temp_folder.h"

namespace qv::ui::test {

using qv::test::read_file;
using qv::test::TempFolder;
using qv::test::write_file;

}  // namespace qv::ui::test
