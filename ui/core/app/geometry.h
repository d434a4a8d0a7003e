// Points, sizes and rectangles in desktop pixels, and where the player window goes.
#pragma once

namespace qv::ui {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
  bool contains(Point p) const {
    return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
  }
  Point top_left() const { return {x, y}; }
};

// The player window sits right above the search window, left edges aligned; when that would
// put its top above the screen's top (negative), it sits right below the search window instead.
inline Point player_position(const Rect& search_window, Size player) {
  const int above = search_window.y - player.height;
  return {search_window.x, above < 0 ? search_window.y + search_window.height : above};
}

// A window of the given size centred on the screen.
inline Point centred(Size screen, Size window) {
  return {(screen.width - window.width) / 2, (screen.height - window.height) / 2};
}

}  // namespace qv::ui
