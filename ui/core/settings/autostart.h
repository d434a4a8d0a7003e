// Starting with the desktop session: the XDG autostart entry "quaverly.desktop".
#pragma once

#include <string>
#include <string_view>

namespace qv::ui {

inline constexpr std::string_view kAutostartEntryName = "quaverly.desktop";

// The entry's text: a desktop entry whose Exec is the quoted program path and nothing else,
// and whose TryExec is the path (a desktop skips the entry when that file is gone).
std::string autostart_entry(std::string_view program_path);

// Text as a string value of a desktop entry: "\" and line feeds escaped.
std::string desktop_entry_string(std::string_view text);

// A program path as one quoted Exec argument, escaped for a desktop entry.
std::string quoted_exec_argument(std::string_view path);

// Whether the program starts with the desktop session: an entry in user_folder or in
// system_folder.
bool autostart_present(const std::string& user_folder, const std::string& system_folder);

// On: writes the entry into user_folder (created when missing). Off: removes it from
// user_folder, then from system_folder when that folder is writable. Errors are not reported.
void apply_autostart(bool on, std::string_view program_path, const std::string& user_folder,
                     const std::string& system_folder);

}  // namespace qv::ui
