// A private X display for a test: Xvfb on a free display number, its top-level windows by
// title, screenshots, and input through xdotool.
#pragma once

#include <xcb/xcb.h>

#include <string>
#include <vector>

#include "platform/process/process.h"

namespace qv::ui::test {

struct XWindow {
  uint32_t id = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

class XDisplay {
 public:

  XDisplay() = default;
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Starts Xvfb (width x height, 24 bit) and connects to it; false when it does not come up.
  bool start(int width = 1024, int height = 768);
  int width() const { return width_; }
  int height() const { return height_; }
  // ":N"
  const std::string& name() const { return name_; }

  // The top-level windows whose title is exactly title.
  std::vector<XWindow> windows_titled(const std::string& title);
  // The one viewable window titled so; id 0 when there is none.
  XWindow viewable_window(const std::string& title);

  // The whole screen, or the area of it, as a PNG file.
  bool screenshot(const std::string& path);
  bool screenshot(const std::string& path, const XWindow& area);
  // The colour (0xRRGGBB) of one screen pixel.
  uint32_t pixel(int x, int y);

  // Runs xdotool with these arguments on this display and waits for it.
  bool xdotool(const std::vector<std::string>& args);

 private:
  std::string title_of(uint32_t window);

  process::PipedProcess xvfb_;
  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  uint32_t root_ = 0;
  int width_ = 1024;
  int height_ = 768;
};

}  // namespace qv::ui::test
