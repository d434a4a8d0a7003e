// The two pop-up menus and their commands. Menu 1 is opened while the search window is visible
// (by its menu button, F10, Shift+F10, the Menu key, Alt+M, or the tray icon), menu 2 while it
// is hidden.
#pragma once

#include <vector>

#include "ui/core/text/phrases.h"

namespace qv::ui {

enum Command : int {
  kOpenProductSite = 1,
  kHideWindows = 2,
  kExit = 3,
  kShowWindows = 4,
  kShowTopTracks = 5,
  kToggleAutostart = 6,
  kShowAbout = 7,
  kShowHelp = 8,
};

enum class MenuItemKind {
  command,  // an entry running its command
  check,    // an entry with the autostart check mark
  separator,
  submenu_begin,  // the entries up to submenu_end form a sub-menu with this caption
  submenu_end,
};

struct MenuItem {
  MenuItemKind kind;
  int command;     // 0 for separators and sub-menu bounds
  Phrase caption;  // empty for separators and sub-menu ends
};

// The entries of menu 1 or 2, top to bottom. Without a tray, menu 1 has no "Hide": nothing
// could bring the windows back.
std::vector<MenuItem> menu_items(int menu, bool tray);

}  // namespace qv::ui
