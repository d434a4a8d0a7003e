// The settings file: the search window's position and the autostart choice between runs.
// Layout: the line "quaverly" ended by CR LF, then three 32-bit little-endian integers: left
// edge, top edge, autostart flag (1 on, 0 off).
#pragma once

#include <cstdint>
#include <string>

namespace qv::ui {

struct Settings {
  bool read = false;  // the file was read: the search window goes to left, top
  int32_t left = 0;
  int32_t top = 0;
  bool autostart = true;
};

// The defaults (nothing read, autostart on) when the file does not open, its first line is not
// exactly "quaverly", or it ends before the three numbers.
Settings read_settings(const std::string& path);

// The file's bytes for these values.
std::string settings_bytes(int32_t left, int32_t top, bool autostart);

// Replaces the file; false when it cannot be written.
bool write_settings(const std::string& path, int32_t left, int32_t top, bool autostart);

}  // namespace qv::ui
