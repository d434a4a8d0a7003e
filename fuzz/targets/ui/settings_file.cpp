// The settings file as the desktop program reads it at start: any bytes a damaged or foreign
// file may hold. A file that does not read gives the defaults.
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/support/fuzz_input.h"
#include "ui/core/settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int file = memfd_create("Quaverlysettings.dat", 0);
  if (file < 0) return 0;
  if (ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size)) {
    return 0;
  }
  const qv::ui::Settings settings =
      qv::ui::read_settings("/proc/self/fd/" + std::to_string(file));
  if (!settings.read) QV_FUZZ_CHECK(settings.left == 0 && settings.top == 0 && settings.autostart);
  return 0;
}
