/*
 * Holds the two tray menus as constant tables and picks one by number. Both have nine entries.
 * They differ only in the autostart label and in whether the second-to-last command hides or opens
 * the windows. submenu_begin and submenu_end bracket the Settings check item.
 */
#include "ui/core/menus.h"

#include "ui/core/hosts.h"

namespace qv::ui {
namespace {

using K = MenuItemKind;

constexpr MenuItem kMenu1[] = {
    {K::command, kOpenProductSite, kProductSiteHost},
    {K::command, kShowTopTracks, u"Show Top Tracks"},
    {K::separator, 0, u""},
    {K::submenu_begin, 0, u"Settings"},
    {K::check, kToggleAutostart, u"Run App on windows startup"},
    {K::submenu_end, 0, u""},
    {K::separator, 0, u""},
    {K::command, kHideWindows, u"Hide"},
    {K::command, kExit, u"Exit"},
};

constexpr MenuItem kMenu2[] = {
    {K::command, kOpenProductSite, kProductSiteHost},
    {K::command, kShowTopTracks, u"Show Top Tracks"},
    {K::separator, 0, u""},
    {K::submenu_begin, 0, u"Settings"},
    {K::check, kToggleAutostart, u"Run on windows startup"},
    {K::submenu_end, 0, u""},
    {K::separator, 0, u""},
    {K::command, kShowWindows, u"Open"},
    {K::command, kExit, u"Exit"},
};

}  // namespace

// Menu 2 gives the table with Open; every other number, 0 and 1 included, gives the one with Hide.
std::span<const MenuItem> menu_items(int menu) {
  return menu == 2 ? std::span<const MenuItem>(kMenu2) : std::span<const MenuItem>(kMenu1);
}

}  // namespace qv::ui
