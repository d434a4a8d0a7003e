/*
 * Builds both pop-up menus from the one table kMenu1, varying only its Hide slot. menu_items
 * copies every other entry unchanged, so both menus keep the same order and sub-menu bounds.
 */
#include "ui/core/app/menus.h"

#include <iterator>

namespace qv::ui {
namespace {

using K = MenuItemKind;

// Caption for separators and sub-menu ends, which show no text.
constexpr Phrase kNone{"", ""};

// The entries both menus share, then the one that differs (Hide or Open) and Exit.
constexpr MenuItem kMenu1[] = {
    {K::command, kOpenProductSite, QV_PHRASE("Menu", "Visit the Quaverly Website")},
    {K::command, kShowTopTracks, QV_PHRASE("Menu", "Show Top Tracks")},
    {K::separator, 0, kNone},
    {K::submenu_begin, 0, QV_PHRASE("Menu", "Settings")},
    {K::check, kToggleAutostart, QV_PHRASE("Menu", "Start when I log in to the desktop")},
    {K::submenu_end, 0, kNone},
    {K::command, kShowHelp, QV_PHRASE("Menu", "Help")},
    {K::command, kShowAbout, QV_PHRASE("Menu", "About Quaverly")},
    {K::separator, 0, kNone},
    {K::command, kHideWindows, QV_PHRASE("Menu", "Hide")},
    {K::command, kExit, QV_PHRASE("Menu", "Exit")},
};

// Put in Hide's slot for menu 2, where the windows are hidden.
constexpr MenuItem kOpen{K::command, kShowWindows, QV_PHRASE("Menu", "Open")};

}  // namespace

std::vector<MenuItem> menu_items(int menu, bool tray) {
  std::vector<MenuItem> items;
  for (const MenuItem& item : kMenu1) {
    // Any menu number other than 2 is treated as menu 1: it keeps Hide only with a tray, else the
    // slot is dropped and the menu has one entry fewer.
    if (item.command != kHideWindows) {
      items.push_back(item);
    } else if (menu == 2) {
      items.push_back(kOpen);
    } else if (tray) {
      items.push_back(item);
    }
  }
  return items;
}

}  // namespace qv::ui
