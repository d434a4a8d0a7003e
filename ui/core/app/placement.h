// Where the two windows go on the screens there are: the search window, and the player window
// right above it (or below it, where there is no room above), both wholly inside one screen's
// available area (the screen less its panels), in window pixels.
#pragma once

#include <vector>

#include "ui/core/app/geometry.h"

namespace qv::ui {

// The screen a window at that place belongs to: the one holding its centre, else the one it
// overlaps most, else the one nearest to it; the first screen when nothing says otherwise.
// screens must not be empty.
const Rect& screen_of(const Rect& window, const std::vector<Rect>& screens);

// The player window above the search window, left edges aligned, when it fits below the
// screen's top there; else right below the search window.
Point player_position(const Rect& search_window, Size player, const Rect& screen);

// The search window's place nearest to wanted from which both windows lie inside the available
// area of the screen wanted is on (screen_of): a place saved on a larger screen, or on a screen
// no longer there, comes back onto one. The player goes above where it fits, else below; where
// neither fits the pair moves the shorter way until one does. A screen too small for the pair
// keeps the search window on it. No screens: wanted as it is.
Point keep_on_screen(Point wanted, Size search, Size player, const std::vector<Rect>& screens);

// The search window centred on the first screen's available area, then kept on it with the
// player window.
Point centred_on_screen(Size search, Size player, const std::vector<Rect>& screens);

}  // namespace qv::ui
