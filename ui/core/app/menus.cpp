#include "ui/core/app/menus.h"

#include <iterator>

#include "ui/core/app/hosts.h"

namespace qv::ui {
namespace {

using K = MenuItemKind;

constexpr std::u16string_view kAutostartCaption = u"Start when I log in to the desktop";

constexpr MenuItem kMenu1[] = {
    {K::command, kOpenProductSite, kProductSiteHost},
    {K::command, kShowTopTracks, u"Show Top Tracks"},
    {K::separator, 0, u""},
    {K::submenu_begin, 0, u"Settings"},
    {K::check, kToggleAutostart, kAutostartCaption},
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
    {K::check, kToggleAutostart, kAutostartCaption},
    {K::submenu_end, 0, u""},
    {K::separator, 0, u""},
    {K::command, kShowWindows, u"Open"},
    {K::command, kExit, u"Exit"},
};

}  // namespace

std::vector<MenuItem> menu_items(int menu, bool tray) {
  std::vector<MenuItem> items;
  if (menu == 2) return {std::begin(kMenu2), std::end(kMenu2)};
  for (const MenuItem& item : kMenu1) {
    if (item.command != kHideWindows || tray) items.push_back(item);
  }
  return items;
}

}  // namespace qv::ui
