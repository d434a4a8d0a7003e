/*
 * Writes, detects and removes the XDG autostart desktop entry that starts the program with the
 * desktop session. autostart_entry builds the entry text with the two escaping helpers,
 * apply_autostart writes or deletes the entry, and autostart_present looks for it in the user and
 * system folders.
 */
#include "ui/core/settings/autostart.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qv::ui {

std::string quoted_exec_argument(std::string_view path) {
  // Inside quotes, " ` $ and \ take a backslash; then the string rules of a desktop entry
  // double every backslash again, and "%" is written "%%" (field codes).
  std::string quoted = "\"";
  for (char c : path) {
    switch (c) {
      case '"':
        quoted += "\\\\\"";
        break;
      case '`':
        quoted += "\\\\`";
        break;
      case '$':
        quoted += "\\\\$";
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      // A line feed gets only the string escape \n, with no Exec backslash before it.
      case '\n':
        quoted += "\\n";
        break;
      default:
        quoted += c;
    }
  }
  return quoted + "\"";
}

// Used for TryExec, a bare path: only backslashes and line feeds are escaped, with no quotes and
// no percent doubling.
std::string desktop_entry_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string autostart_entry(std::string_view program_path) {
  // Exec holds the program's path alone; TryExec makes a desktop skip the entry once that file
  // is gone (the package purged).
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quaverly\n"
         "Comment=Find the music video of a song\n"
         "TryExec=" +
         desktop_entry_string(program_path) +
         "\n"
         "Exec=" +
         quoted_exec_argument(program_path) +
         "\n"
         "Icon=quaverly\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostart_present(const std::string& user_folder, const std::string& system_folder) {
  namespace fs = std::filesystem;
  // Errors such as an unreadable folder count as no entry.
  std::error_code ignored;
  return fs::is_regular_file(fs::path(user_folder) / kAutostartEntryName, ignored) ||
         fs::is_regular_file(fs::path(system_folder) / kAutostartEntryName, ignored);
}

void apply_autostart(bool on, std::string_view program_path, const std::string& user_folder,
                     const std::string& system_folder) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path user_entry = fs::path(user_folder) / kAutostartEntryName;
  if (on) {
    // The folder is made first so that the write works on a fresh account; trunc replaces an older
    // entry that holds an old path.
    fs::create_directories(user_folder, ignored);
    std::ofstream file(user_entry, std::ios::binary | std::ios::trunc);
    file << autostart_entry(program_path);
    // Turning autostart on never touches the system folder.
    return;
  }
  fs::remove(user_entry, ignored);
  // The system entry is removed only when its folder is writable; otherwise it stays, and
  // autostart_present still reports on.
  if (access(system_folder.c_str(), W_OK) == 0) {
    fs::remove(fs::path(system_folder) / kAutostartEntryName, ignored);
  }
}

}  // namespace qv::ui
