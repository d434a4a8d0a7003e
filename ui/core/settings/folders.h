// Where the desktop program keeps and finds its files.
#pragma once

#include <string>

namespace qv::ui {

// The application-data folder: $XDG_DATA_HOME, else $HOME/.local/share; ends with "/".
std::string application_data_folder();

// The data folder: the application-data folder + "Quaverly/". It holds trawlex, ostler, the
// plug-ins and the image files.
std::string data_folder();

// The settings file: the application-data folder + "Quaverlysettings.dat", next to the data
// folder.
std::string settings_file_path();

// The user's autostart folder: $XDG_CONFIG_HOME/autostart/, else $HOME/.config/autostart/.
std::string user_autostart_folder();

// The system-wide autostart folder: the first folder of $XDG_CONFIG_DIRS, else /etc/xdg, plus
// "/autostart/".
std::string system_autostart_folder();

// The running program's own file.
std::string running_program_path();

// The folder the running program's file really is in (links resolved), ending with "/"; empty
// when it cannot be told. The data folder's program files link there.
std::string running_program_folder();

}  // namespace qv::ui
