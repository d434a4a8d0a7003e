/*
 * Runs an Xvfb server on a display number it picks for itself, keeps one xcb connection to it, and
 * answers questions about its top-level windows, single pixels and screenshots. Input goes through
 * separate xdotool runs on the same display. start must succeed before any other call, because it
 * sets name_, connection_, root_ and the size that screenshots use. Every xcb reply is held by
 * owned, so it is freed on each return path.
 */
#include "tests/ui/desktop/session/x_display.h"

#include <png.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace qv::ui::test {
namespace {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply) {
  // A null reply gives a null holder, which tests false.
  return {reply, &std::free};
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = owned(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

XDisplay::~XDisplay() {
  if (connection_) xcb_disconnect(connection_);
  xvfb_.terminate();
}

bool XDisplay::start(int width, int height) {
  width_ = width;
  height_ = height;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // With -displayfd 1, Xvfb chooses a free display number and writes it to standard output.
  // -noreset keeps the server as it is when its last client leaves. TCP listening is turned off.
  if (!xvfb_.start("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten",
                                     "tcp", "-noreset"})) {
    return false;
  }
  std::string number;
  if (!xvfb_.line_ready(10000) || !xvfb_.read_line(number) || number.empty()) return false;
  // Example: "99" becomes ":99".
  name_ = ":" + number;
  connection_ = xcb_connect(name_.c_str(), nullptr);
  if (xcb_connection_has_error(connection_)) return false;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  return true;
}

std::string XDisplay::title_of(uint32_t window) {
  for (const xcb_atom_t property :
       {atom(connection_, "_NET_WM_NAME"), static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
    auto reply = owned(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    if (reply && xcb_get_property_value_length(reply.get()) > 0) {
      return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         static_cast<size_t>(xcb_get_property_value_length(reply.get())));
    }
  }
  return {};
}

std::vector<XWindow> XDisplay::windows_titled(const std::string& title) {
  std::vector<XWindow> found;
  auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  // Only the root's direct children are looked at, so their geometry is relative to the root.
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (title_of(children[i]) != title) continue;
    auto geometry = owned(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, children[i]), nullptr));
    auto attributes = owned(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
    // A window that went away between requests is skipped.
    if (!geometry || !attributes) continue;
    found.push_back({children[i], geometry->x, geometry->y, geometry->width, geometry->height,
                     attributes->map_state == XCB_MAP_STATE_VIEWABLE});
  }
  return found;
}

XWindow XDisplay::viewable_window(const std::string& title) {
  for (const XWindow& w : windows_titled(title)) {
    if (w.viewable) return w;
  }
  // An XWindow with default values when no titled window is viewable.
  return {};
}

bool XDisplay::screenshot(const std::string& path) {
  return screenshot(path, {root_, 0, 0, width_, height_, true});
}

bool XDisplay::screenshot(const std::string& path, const XWindow& area) {
  const int width = area.width, height = area.height;
  auto image = owned(xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(area.x),
                    static_cast<int16_t>(area.y), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), ~0u),
      nullptr));
  // The display was started with depth 24, so each Z-pixmap pixel takes 4 bytes: blue, green, red
  // and one unused byte. Shorter data counts as failure.
  if (!image || xcb_get_image_data_length(image.get()) < width * height * 4) return false;
  const uint8_t* bgrx = xcb_get_image_data(image.get());
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    // Example: the bytes 10 20 30 00 become the RGB bytes 30 20 10.
    rgb[i * 3] = bgrx[i * 4 + 2];
    rgb[i * 3 + 1] = bgrx[i * 4 + 1];
    rgb[i * 3 + 2] = bgrx[i * 4];
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_RGB;
  // A row stride of 0 lets libpng take rows as width * 3 bytes. A nonzero result means the file
  // was written.
  return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

uint32_t XDisplay::pixel(int x, int y) {
  auto image = owned(xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), 1, 1, ~0u),
      nullptr));
  if (!image || xcb_get_image_data_length(image.get()) < 4) return 0;
  const uint8_t* p = xcb_get_image_data(image.get());
  // The result is 0xRRGGBB. A failed read also gives 0, which is the same as black.
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

bool XDisplay::xdotool(const std::vector<std::string>& args) {
  process::PipedProcess tool;
  if (!tool.start("/usr/bin/xdotool", args, {"DISPLAY=" + name_})) return false;
  std::string line;
  while (tool.read_line(line)) {
  }
  // True only when xdotool exits with 0, after its output has been drained.
  return tool.wait() == 0;
}

}  // namespace qv::ui::test
