/*
 * Hosts plug-in search windows in a Qt test program. WindowPlugin loads a fresh plug-in, runs its
 * initSide from the chosen base folder and looks up its exports. SlotBlocks owns the buffers its
 * SearchSlot points into. run_window calls GetPageSearchEx with a 10 ms timer that fires inside
 * the event loop that call runs: the timer finds the window, runs the test's steps once, then
 * fails and closes a window left open. The finders and actions below are what the steps use on the
 * window.
 */
#include "tests/plugins/window/window_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "platform/text/encoding.h"
#include "tests/plugins/plugin_test_support.h"
#include "tests/plugins/window/virtual_display.h"

namespace qv::plugin::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kShowWithinMs = 10000;
constexpr int kCloseWithinMs = 5000;

// A base folder with the search dialog library but no skin library.
const std::string& unskinned_folder() {
  // Built once per process: a temporary folder whose plugins/ holds only a link to the staged
  // searchdialog.so. The result is empty when mkdtemp fails.
  static const std::string folder = [] {
    std::string pattern = (fs::temp_directory_path() / "qv-unskinned-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::string();
    fs::create_directory(fs::path(pattern) / "plugins");
    fs::create_symlink(fs::path(QUAVERLY_STAGE_DIR) / "plugins" / "searchdialog.so",
                       fs::path(pattern) / "plugins" / "searchdialog.so");
    return pattern;
  }();
  return folder;
}

std::u16string block_text(const std::vector<char16_t>& block) {
  return std::u16string(block.data());
}

// Zeroes the whole block before copying, so block_text stops right after the new text: writing
// u"ab" over u"abcd" reads back as u"ab".
void put_text(std::vector<char16_t>& block, std::u16string_view text) {
  std::fill(block.begin(), block.end(), u'\0');
  std::copy(text.begin(), text.end(), block.begin());
}

// The shown search window: a visible top-level window with a text field, other than parent.
QWidget* shown_window(intptr_t parent) {
  // The parent is compared by pointer value and hidden windows are skipped; the first top-level
  // widget with any QLineEdit inside it is taken.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (reinterpret_cast<intptr_t>(widget) == parent || !widget->isVisible()) continue;
    if (widget->findChild<QLineEdit*>()) return widget;
  }
  return nullptr;
}

template <typename T>
T* nth_child(QWidget* window, int index) {
  const QList<T*> found = window->findChildren<T*>();
  return index < found.size() ? found[index] : nullptr;
}

}  // namespace

void use_test_application() {
  // Returns at once when an application exists, so every WindowPlugin may call it. argc and argv
  // are static because QApplication keeps referring to them while it lives.
  if (QApplication::instance()) return;
  ASSERT_TRUE(qv::testing::use_virtual_display());
  static int argc = 1;
  static char name[] = "window-test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

WindowPlugin::WindowPlugin(const std::string& name, Skin skin, qinet* session) {
  use_test_application();
  library = load_fresh_plugin(name);
  if (!library) return;
  // initSide runs with the working directory at the staged directory when skinned, or at
  // unskinned_folder() otherwise. The previous directory, allocated by getcwd(nullptr, 0), is
  // restored and freed afterwards.
  const std::string folder = skin == Skin::skinned ? QUAVERLY_STAGE_DIR : unskinned_folder();
  char* previous = getcwd(nullptr, 0);
  EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
  export_of<InitSideFn>(library, "initSide")(reinterpret_cast<intptr_t>(session));
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
  // The two Ex exports are looked up directly, so a plug-in without them leaves those pointers
  // null, which run_window checks.
  const auto optional = [this](const char* export_name) {
    return dylib::symbol(library, export_name);
  };
  get_page_search_ex = reinterpret_cast<GetPageSearchExFn>(optional("GetPageSearchEx"));
  close_page_search_ex = reinterpret_cast<intptr_t (*)()>(optional("ClosePageSearchEx"));
  set_language = export_of<intptr_t (*)(const char16_t*)>(library, "SetLanguage");
  get_page_search = export_of<GetPageSearchFn>(library, "GetPageSearch");
  callback = export_of<decltype(callback)>(library, "GetPageSearchCallback");
  create_background = export_of<decltype(create_background)>(library, "CreateGadgetBackGround");
  free_backgrounds = export_of<decltype(free_backgrounds)>(library, "FreeGadgetBackGrounds");
}

// The vectors are sized once here and never resized, so the pointers stored in slot_ stay valid
// while the object lives.
SlotBlocks::SlotBlocks()
    : result_(kResultBlockBytes / 2, 0),
      kill_list_(kKillListBlockBytes / 2, 0),
      text_(kSearchTextBlockBytes / 2, 0),
      extra_(kExtraParametersBlockBytes / 2, 0) {
  slot_.result_block = result_.data();
  slot_.result_slot_free = 1;
  slot_.kill_list = kill_list_.data();
  slot_.search_text = text_.data();
  slot_.extra_parameters = extra_.data();
}

std::u16string SlotBlocks::search_text() const {
  return block_text(text_);
}

std::u16string SlotBlocks::extra_parameters() const {
  return block_text(extra_);
}

void SlotBlocks::set(std::u16string_view search_text, std::u16string_view extra_parameters) {
  put_text(text_, search_text);
  put_text(extra_, extra_parameters);
}

QWidget* run_window(WindowPlugin& plugin, SlotBlocks& blocks, std::u16string_view text,
                    const WindowSteps& steps, intptr_t parent) {
  if (!plugin.get_page_search_ex) {
    ADD_FAILURE() << "the plug-in has no GetPageSearchEx";
    return nullptr;
  }
  QPointer<QWidget> shown;
  QElapsedTimer clock;
  clock.start();
  // Stays -1 until the steps have run, then holds the elapsed time at which they ended. For
  // example, steps ending at 1200 ms with the window still visible at 6210 ms give a failure,
  // Escape and close.
  qint64 stepped_at = -1;
  QTimer watcher;
  watcher.setInterval(10);
  // The timer is stopped before run_window returns, so the locals captured by reference outlive
  // every tick.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (stepped_at < 0) {
      QWidget* window = shown_window(parent);
      if (!window) {
        if (clock.elapsed() > kShowWithinMs) {
          ADD_FAILURE() << "no window showed";
          watcher.stop();
        }
        return;
      }
      shown = window;
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
      if (!QTest::qWaitForWindowActive(window, 1000)) QApplication::setActiveWindow(window);
      steps(window);
      stepped_at = clock.elapsed();
      return;
    }
    if (shown && shown->isVisible() && clock.elapsed() - stepped_at > kCloseWithinMs) {
      ADD_FAILURE() << "the window is still open after the steps";
      QTest::keyClick(shown, Qt::Key_Escape);
      shown->close();
      watcher.stop();
    }
  });
  watcher.start();
  const std::u16string search_text(text);
  plugin.get_page_search_ex(search_text.c_str(), parent, blocks.slot());
  watcher.stop();
  return shown;
}

QLineEdit* text_field(QWidget* window) {
  return window->findChild<QLineEdit*>();
}

QComboBox* selector(QWidget* window, int index) {
  return nth_child<QComboBox>(window, index);
}

QCheckBox* check_box(QWidget* window) {
  return window->findChild<QCheckBox*>();
}

QWidget* button(QWidget* window, const QString& caption) {
  for (QAbstractButton* candidate : window->findChildren<QAbstractButton*>()) {
    // Check boxes are QAbstractButtons too, so they are skipped.
    if (!qobject_cast<QCheckBox*>(candidate) && candidate->text() == caption) return candidate;
  }
  return nullptr;
}

void type_text(QWidget* window, const QString& text) {
  QLineEdit* field = text_field(window);
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, text);
}

void pick(QWidget* window, int index, int position) {
  QComboBox* box = selector(window, index);
  ASSERT_NE(box, nullptr) << "selector " << index;
  // Home moves to position 0 and each Down one further: position 3 is Home and three Downs, after
  // which currentIndex 3 is expected.
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Home);
  for (int i = 0; i < position; ++i) QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->currentIndex(), position);
}

void press(QWidget* window, int key) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton);
}

QImage screenshot(QWidget* window, const std::string& name) {
  // The wait lets pending paints reach the display, since grabWindow copies what the screen shows
  // for that window.
  QTest::qWait(100);
  const QPixmap shot = window->screen()->grabWindow(window->winId());
  const fs::path folder = fs::path(QUAVERLY_SCREENSHOT_DIR);
  fs::create_directories(folder);
  const QString path = QString::fromStdString((folder / (name + ".png")).string());
  EXPECT_TRUE(shot.save(path)) << path.toStdString();
  return shot.toImage();
}

}  // namespace qv::plugin::testing
