// One running program per user: the first start listens on a local socket named after the search
// window's title; a later start asks it to show its search window and ends. The socket lives in a
// folder only its user can enter, and a start talks only to a program of its own user: another
// account of the machine can neither take the place of the user's program nor be shown to it.
#pragma once

#include <string>

namespace qv::ui {

// Whether folder is a folder of the program's user that nobody else may enter: a directory
// itself (not a link to one), owned by the effective user, with no permission for its group or
// others. why_not says what is wrong when it is not.
bool is_private_folder(const std::string& folder, std::string& why_not);

struct InstancePlace {
  std::string path;   // the socket's path; empty when there is no private place for it
  std::string error;  // why there is none
};

// The socket's place: $XDG_RUNTIME_DIR + "/" + name when that folder is private, else
// ${TMPDIR:-/tmp}/quaverly-UID/ + name, the folder made (0700) when it is missing and used only
// when it is private.
InstancePlace instance_socket_place(const std::string& name);

// Asks the program listening at path to show its search window: true when one of the user's own
// answered the door (a socket of another user is left at once, unspoken to). Works without Qt,
// so that a second start creates nothing.
bool ask_running_instance(const std::string& path);

}  // namespace qv::ui
