// The main loop without a display, as the core tests drive it: a plain-record window port, the
// search channel, a trace, a fresh folder for the settings file and the autostart entries, and a
// clock that moves only when the test cycles the loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "tests/ui/core/fake_port.h"
#include "tests/ui/temp_folder.h"
#include "ui/core/app/desktop.h"

namespace qv::ui::test {

class DeskFixture : public ::testing::Test {
 protected:
  // The loop goes first, before anything of the test it was given (a page server, the
  // callbacks' records).
  void TearDown() override { desktop.reset(); }

  // The settings file and both autostart folders in the test's folder.
  DesktopConfig folder_config() const {
    DesktopConfig config;
    config.settings_path = folder.path() + "Quaverlysettings.dat";
    config.user_autostart_folder = folder.path() + "autostart/";
    config.system_autostart_folder = folder.path() + "xdg/autostart/";
    return config;
  }
  void make_desktop(DesktopConfig config, Desktop::SearchStarter start_search = nullptr) {
    desktop = std::make_unique<Desktop>(port, std::move(config), channel, std::move(start_search),
                                        trace);
  }
  // Moves the clock on by ms and runs one cycle of the loop.
  void cycle(int ms = 20) {
    now += std::chrono::milliseconds(ms);
    desktop->cycle(now);
  }

  // What the loop wrote to its trace so far.
  std::string trace_text() const {
    std::ifstream file(folder.path() + "trace");
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  TempFolder folder;
  FakePort port;
  std::shared_ptr<SearchChannel> channel = std::make_shared<SearchChannel>();
  Trace trace{folder.path() + "trace"};
  std::unique_ptr<Desktop> desktop;
  Desktop::Clock::time_point now{};
};

}  // namespace qv::ui::test
