// The program files of the data folder. trawlex, ostler, libqinet.so, the picture files and
// the plug-ins come with the program and stay in its own folder (where the running program
// file really is: /usr/lib/quaverly/ for the package, any other folder for an unpacked or
// built copy). Each user's data folder holds a link to each of them, made at start-up, so that
// the user's data folder stays the user's own and a newer install is used as soon as it is
// there.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qv::ui {

class Trace;

// The program files at the top of the data folder; plugins/ holds every file of the program
// folder's plugins/.
inline constexpr std::array<std::string_view, 6> kProgramFiles = {
    "trawlex", "ostler", "libqinet.so", "loader.gif", "back.png", "load.GIF"};

// What linking changed (paths in the data folder).
struct ProgramFileLinks {
  std::vector<std::string> linked;   // links made, or pointed at the program's file anew
  std::vector<std::string> removed;  // links to nothing, removed
  std::vector<std::string> kept;     // files of the user's own where a link would go
  std::vector<std::string> failed;   // "path: reason"
};

// Links the program files of program_folder into data_folder (both end with "/"):
// - a missing one gets a link to the program's file;
// - a link that leads to another file, or to nothing, is pointed at the program's file;
// - anything that is not a link (a file or folder of the user's own) is kept as it is and
//   reported, and so is used instead of the program's;
// - a link to nothing at a program file's name, or in plugins/, is removed (a file the program
//   no longer has); other files and links of the user's own in plugins/ stay.
// plugins/ is a folder of the data folder's own (so that other plug-ins can be put there), or
// a link to the program folder's plugins/. Nothing is done when both folders are one.
ProgramFileLinks link_program_files(const std::string& program_folder,
                                    const std::string& data_folder);

// Links the running program's files into the data folder, notes every change in the trace and
// says on standard error which files of the user's own it kept and which links it could not
// make.
void link_running_program_files(const std::string& data_folder, Trace& trace);

}  // namespace qv::ui
