// A Qt host of the plug-ins' search windows for the tests: the application on a private X
// display, fresh plug-in instances started in a folder with or without the skin library, a
// search slot record, and GetPageSearchEx run with test steps acting on the shown window the
// way a user does (keys, clicks, closing).
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dylib/dylib.h"
#include "platform/inet/qinet.h"
#include "plugins/common/plugin_abi.h"

class QComboBox;
class QCheckBox;
class QLineEdit;

namespace qv::plugin::testing {

// The Qt application of the test program, on its private display; made at the first call.
void use_test_application();

enum class Skin { skinned, unskinned };

// A fresh instance of a staged plug-in, given the session by initSide in a base folder that
// holds plugins/searchdialog.so and, skinned, plugins/skinkit.so.
class WindowPlugin {
 public:
  WindowPlugin(const std::string& name, Skin skin, qinet* session = nullptr);

  dylib::Library* library = nullptr;
  GetPageSearchExFn get_page_search_ex = nullptr;
  intptr_t (*close_page_search_ex)() = nullptr;
  intptr_t (*set_language)(const char16_t* texts) = nullptr;
  GetPageSearchFn get_page_search = nullptr;
  intptr_t (*callback)(intptr_t window, intptr_t message, intptr_t wparam,
                       intptr_t lparam) = nullptr;
  intptr_t (*create_background)(intptr_t gadget, intptr_t window, intptr_t image_id) = nullptr;
  intptr_t (*free_backgrounds)() = nullptr;
};

// A search slot record with the four blocks, as a host hands it to GetPageSearchEx.
class SlotBlocks {
 public:
  SlotBlocks();
  SearchSlot* slot() { return &slot_; }
  std::u16string search_text() const;
  std::u16string extra_parameters() const;
  void set(std::u16string_view search_text, std::u16string_view extra_parameters);

 private:
  SearchSlot slot_{};
  std::vector<char16_t> result_, kill_list_, text_, extra_;
};

using WindowSteps = std::function<void(QWidget* window)>;

// GetPageSearchEx(text, parent, slot). Once the window shows, steps act on it from inside the
// window's own event loop. A window still open a few seconds after the steps is cancelled with
// Escape and the test fails. Returns the window that was shown (null if none showed).
QWidget* run_window(WindowPlugin& plugin, SlotBlocks& blocks, std::u16string_view text,
                    const WindowSteps& steps, intptr_t parent = 0);

// The gadgets of a shown window, in the order they were made.
QLineEdit* text_field(QWidget* window);
QComboBox* selector(QWidget* window, int index);
QCheckBox* check_box(QWidget* window);
// The push button (skinned or plain) with that caption; null when there is none.
QWidget* button(QWidget* window, const QString& caption);

// What a user does.
void type_text(QWidget* window, const QString& text);
// Moves the selector to position with the keyboard (Home, then Down).
void pick(QWidget* window, int index, int position);
void press(QWidget* window, int key);
void click(QWidget* widget);

// Saves what the display shows of the window as build/screenshots/NAME.png; returns the image.
QImage screenshot(QWidget* window, const std::string& name);

}  // namespace qv::plugin::testing
