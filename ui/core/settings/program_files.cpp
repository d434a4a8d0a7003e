#include "ui/core/settings/program_files.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "ui/core/settings/folders.h"
#include "ui/core/app/trace.h"

namespace qv::ui {
namespace {

namespace fs = std::filesystem;

bool is_link(const fs::path& path) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(path, error));
}

// A link whose target does not exist.
bool leads_nowhere(const fs::path& path) {
  std::error_code error;
  return is_link(path) && !fs::exists(fs::status(path, error));
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

void note_failure(ProgramFileLinks& links, const fs::path& path, const std::error_code& error) {
  links.failed.push_back(path.string() + ": " + error.message());
}

// The entries of a folder, as many as can be read: a read error ends the list (it never
// throws).
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  return entries;
}

// Puts a link to target at path in one step: a new link beside it, renamed over the old one.
void point_link(const fs::path& target, const fs::path& path, ProgramFileLinks& links) {
  std::error_code error;
  fs::path fresh = path;
  fresh += ".new-" + std::to_string(getpid());
  fs::remove(fresh, error);
  fs::create_symlink(target, fresh, error);
  if (!error) fs::rename(fresh, path, error);
  if (error) {
    std::error_code ignored;  // the failure to report is the link's, not the clean-up's
    fs::remove(fresh, ignored);
    note_failure(links, path, error);
    return;
  }
  links.linked.push_back(path.string());
}

// One program file: path in the data folder should lead to target in the program folder.
void link_file(const fs::path& target, const fs::path& path, ProgramFileLinks& links) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) {
    point_link(target, path, links);
  } else if (!fs::is_symlink(status)) {
    links.kept.push_back(path.string());
  } else if (!same_file(path, target)) {
    point_link(target, path, links);
  }
}

void remove_link(const fs::path& path, ProgramFileLinks& links) {
  std::error_code error;
  if (fs::remove(path, error)) {
    links.removed.push_back(path.string());
  } else if (error) {
    note_failure(links, path, error);
  }
}

// The data folder's plugins/: a folder of its own, made when missing (a link that leads
// elsewhere gives way to one); false when it is a link to the program's plugins/ (nothing to
// do) or a file of the user's own.
bool own_plugins_folder(const fs::path& program_plugins, const fs::path& plugins,
                        ProgramFileLinks& links) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(plugins, error);
  if (fs::is_symlink(status)) {
    if (same_file(plugins, program_plugins)) return false;
    remove_link(plugins, links);
  } else if (fs::exists(status)) {
    if (fs::is_directory(status)) return true;
    links.kept.push_back(plugins.string());
    return false;
  }
  fs::create_directory(plugins, error);
  if (error) note_failure(links, plugins, error);
  return !error;
}

void link_plugins(const fs::path& program, const fs::path& data, ProgramFileLinks& links) {
  const fs::path program_plugins = program / "plugins";
  const fs::path plugins = data / "plugins";
  std::error_code error;
  if (fs::is_directory(program_plugins, error)) {
    if (!own_plugins_folder(program_plugins, plugins, links)) return;
    for (const fs::directory_entry& entry : entries_of(program_plugins)) {
      std::error_code entry_error;
      if (entry.is_regular_file(entry_error)) {
        link_file(entry.path(), plugins / entry.path().filename(), links);
      }
    }
  }
  if (is_link(plugins) || !fs::is_directory(plugins, error)) return;
  std::vector<fs::path> nowhere;
  for (const fs::directory_entry& entry : entries_of(plugins)) {
    if (leads_nowhere(entry.path())) nowhere.push_back(entry.path());
  }
  for (const fs::path& path : nowhere) remove_link(path, links);
}

}  // namespace

ProgramFileLinks link_program_files(const std::string& program_folder,
                                    const std::string& data_folder) {
  ProgramFileLinks links;
  const fs::path program = program_folder;
  const fs::path data = data_folder;
  if (program_folder.empty() || same_file(program, data)) return links;
  for (std::string_view name : kProgramFiles) {
    const fs::path target = program / name;
    const fs::path path = data / name;
    std::error_code error;
    if (fs::is_regular_file(target, error)) {
      link_file(target, path, links);
    } else if (leads_nowhere(path)) {
      remove_link(path, links);
    }
  }
  link_plugins(program, data, links);
  return links;
}

void link_running_program_files(const std::string& data_folder, Trace& trace) {
  const std::string program = running_program_folder();
  const ProgramFileLinks links = link_program_files(program, data_folder);
  for (const std::string& path : links.linked) trace.write("data-folder linked " + path);
  for (const std::string& path : links.removed) trace.write("data-folder removed " + path);
  for (const std::string& path : links.kept) {
    trace.write("data-folder kept " + path);
    std::fprintf(stderr,
                 "quaverly: %s is not a link to the installed program files in %s: it is "
                 "kept and used as it is (remove it to use the installed one)\n",
                 path.c_str(), program.c_str());
  }
  for (const std::string& failure : links.failed) {
    trace.write("data-folder failed " + failure);
    std::fprintf(stderr, "quaverly: cannot link %s\n", failure.c_str());
  }
}

}  // namespace qv::ui
