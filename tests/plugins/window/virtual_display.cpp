/*
 * Starts one Xvfb server the first time a virtual display is asked for, reads the display number
 * the server picks, and points DISPLAY at it. It then registers a gtest environment that
 * terminates the server after the last test. The name is cached in a function-local static, so
 * later calls return true without starting another server, and virtual_display_name returns it,
 * empty until a start succeeds.
 */
#include "tests/plugins/window/virtual_display.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "platform/process/process.h"

namespace qv::testing {
namespace {

// This is the time, in milliseconds, allowed for Xvfb to write its number.
constexpr char kXvfb[] = "/usr/bin/Xvfb";
constexpr int kStartMs = 10000;

// Ends the display after the last test.
class DisplayEnvironment : public ::testing::Environment {
 public:
  explicit DisplayEnvironment(std::unique_ptr<process::PipedProcess> server)
      : server_(std::move(server)) {}
  void TearDown() override { server_->terminate(); }

 private:
  std::unique_ptr<process::PipedProcess> server_;
};

std::string& display_name() {
  static std::string name;
  return name;
}

}  // namespace

bool use_virtual_display() {
  if (!display_name().empty()) return true;
  auto server = std::make_unique<process::PipedProcess>();
  // -displayfd: Xvfb picks a free display number and writes it on its standard output.
  if (!server->start(kXvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                     {}, {.merge_stderr = false, .own_group = true})) {
    ADD_FAILURE() << "cannot start " << kXvfb << " (errno " << server->error() << ")";
    return false;
  }
  std::string number;
  // On failure the server is ended and no name is cached, so a later call tries again.
  if (!server->line_ready(kStartMs) || !server->read_line(number) || number.empty()) {
    ADD_FAILURE() << "Xvfb did not name its display";
    server->terminate();
    return false;
  }
  display_name() = ":" + number;
  // The 1 overwrites any DISPLAY already set.
  setenv("DISPLAY", display_name().c_str(), 1);
  ::testing::AddGlobalTestEnvironment(new DisplayEnvironment(std::move(server)));
  return true;
}

std::string virtual_display_name() {
  return display_name();
}

}  // namespace qv::testing
