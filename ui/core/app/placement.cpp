/*
 * Places the search and player windows on a list of screen rectangles. screen_of picks the screen
 * for a window. keep_on_screen clamps the search window onto that screen, then moves it vertically
 * until the player fits above or below. centred_on_screen reuses keep_on_screen with the first
 * screen only, and player_position then sets the player against the resulting search-window
 * rectangle, preferring above.
 */
#include "ui/core/app/placement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace qv::ui {
namespace {

// Computed in long long so width times height cannot overflow int; disjoint or edge-touching
// rectangles give 0.
long long overlap(const Rect& a, const Rect& b) {
  const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// How far a point is from a rectangle (0 inside), squared.
long long distance_to(Point p, const Rect& r) {
  // The far edge counts as the last pixel inside (x + width - 1), so a point just past the right
  // edge is 1 away, not 0.
  const long long dx = p.x < r.x ? r.x - p.x : p.x >= r.x + r.width ? p.x - (r.x + r.width - 1) : 0;
  const long long dy = p.y < r.y               ? r.y - p.y
                       : p.y >= r.y + r.height ? p.y - (r.y + r.height - 1)
                                               : 0;
  return dx * dx + dy * dy;
}

int clamped(int value, int low, int high) {
  // When the window is larger than the screen, high falls below low and the low edge wins, keeping
  // the top or left on screen; std::clamp itself requires low <= high.
  return high < low ? low : std::clamp(value, low, high);
}

}  // namespace

const Rect& screen_of(const Rect& window, const std::vector<Rect>& screens) {
  // Example: a 400x300 window at (100, 50) has its centre at (300, 200).
  const Point centre{window.x + window.width / 2, window.y + window.height / 2};
  for (const Rect& screen : screens) {
    if (screen.contains(centre)) return screen;
  }
  const Rect* best = &screens.front();
  long long most = 0;
  for (const Rect& screen : screens) {
    if (const long long o = overlap(window, screen); o > most) {
      most = o;
      best = &screen;
    }
  }
  // Without any overlap the nearest screen to the centre wins; only a strictly smaller distance
  // replaces best, so ties go to the earlier screen.
  if (most > 0) return *best;
  long long nearest = std::numeric_limits<long long>::max();
  for (const Rect& screen : screens) {
    if (const long long d = distance_to(centre, screen); d < nearest) {
      nearest = d;
      best = &screen;
    }
  }
  return *best;
}

Point player_position(const Rect& search_window, Size player, const Rect& screen) {
  const int above = search_window.y - player.height;
  // Above is used when the player's top would not pass the screen's top; otherwise it goes right
  // under the search window, without checking the bottom.
  return {search_window.x, above < screen.y ? search_window.y + search_window.height : above};
}

Point keep_on_screen(Point wanted, Size search, Size player, const std::vector<Rect>& screens) {
  if (screens.empty()) return wanted;
  const Rect& screen = screen_of({wanted.x, wanted.y, search.width, search.height}, screens);
  const int bottom = screen.y + screen.height;
  // Both windows share the left edge, so the wider one limits how far right the pair may go.
  const int width = std::max(search.width, player.width);
  Point at{clamped(wanted.x, screen.x, screen.x + screen.width - width),
           clamped(wanted.y, screen.y, bottom - search.height)};
  const bool fits_above = at.y - player.height >= screen.y;
  const bool fits_below = at.y + search.height + player.height <= bottom;
  // Example: screen y 0 to 1000, search 300 high at y 100, player 200 high: above needs 100 - 200
  // >= 0 and fails, below needs 100 + 300 + 200 <= 1000 and holds, so at is returned.
  if (fits_above || fits_below) return at;
  const int with_player_above = screen.y + player.height;
  const int with_player_below = bottom - search.height - player.height;
  // with_player_above is the least search y leaving room above; when it passes the greatest y that
  // keeps the search window on screen, the pair is taller than the screen.
  if (with_player_above > bottom - search.height) {
    // The pair is taller than the screen: the search window at least stays on it.
    at.y = clamped(with_player_above, screen.y, bottom - search.height);
    return at;
  }
  // Otherwise at.y lies strictly between the two limits, and the nearer one is taken; a tie gives
  // the player-above place.
  at.y = std::abs(with_player_above - at.y) <= std::abs(at.y - with_player_below)
             ? with_player_above
             : with_player_below;
  return at;
}

Point centred_on_screen(Size search, Size player, const std::vector<Rect>& screens) {
  if (screens.empty()) return {};
  const Rect& screen = screens.front();
  const Point centre{screen.x + (screen.width - search.width) / 2,
                     screen.y + (screen.height - search.height) / 2};
  // A one-screen list makes keep_on_screen use this screen alone; a search window larger than the
  // screen gives a negative offset that the clamping then corrects.
  return keep_on_screen(centre, search, player, {screen});
}

}  // namespace qv::ui
