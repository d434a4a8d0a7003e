/*
 * Works out the program's folders from the XDG environment variables and their usual fallbacks,
 * and finds the running program's own file through /proc/self/exe. The folders it returns end with
 * '/', so callers append names directly; running_program_folder may be empty instead.
 */
#include "ui/core/settings/folders.h"

#include <unistd.h>

#include <cstdlib>

namespace qv::ui {
namespace {

// An unset variable reads the same as an empty one, so either falls back to the default.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// An empty folder becomes "/".
std::string with_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string application_data_folder() {
  const std::string data_home = environment("XDG_DATA_HOME");
  // For example, HOME=/home/u without XDG_DATA_HOME gives /home/u/.local/share/.
  return with_slash(!data_home.empty() ? data_home : environment("HOME") + "/.local/share");
}

std::string data_folder() {
  return application_data_folder() + "Quaverly/";
}

std::string settings_file_path() {
  return application_data_folder() + "Quaverlysettings.dat";
}

std::string user_autostart_folder() {
  const std::string config_home = environment("XDG_CONFIG_HOME");
  return with_slash(!config_home.empty() ? config_home : environment("HOME") + "/.config") +
         "autostart/";
}

std::string system_autostart_folder() {
  std::string first = environment("XDG_CONFIG_DIRS");
  // Only the first entry counts: "/etc/xdg/a:/etc/xdg" gives /etc/xdg/a/autostart/.
  first = first.substr(0, first.find(':'));
  return with_slash(!first.empty() ? first : "/etc/xdg") + "autostart/";
}

std::string running_program_path() {
  char path[4096];
  // readlink does not end the text with a null, so n gives the length; a failure (-1) or 0 gives
  // an empty path.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string running_program_folder() {
  // The system gives the file's own path, every link resolved (with " (deleted)" after it
  // once a newer install replaced the file: its folder is still the right one).
  const std::string program = running_program_path();
  const size_t slash = program.rfind('/');
  // The slash is kept: /usr/lib/quaverly/quaverly gives /usr/lib/quaverly/.
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

}  // namespace qv::ui
