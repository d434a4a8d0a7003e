// What a test of the real desktop program needs: a private X display, the sandbox's Last.fm API
// on 127.0.0.1 serving a catalog, private XDG folders, and the program started in them with its
// trace switched on.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testworld/web/catalog.h"
#include "platform/process/process.h"
#include "tests/support/local_http_server.h"
#include "tests/ui/desktop/session/x_display.h"
#include "tests/ui/temp_folder.h"

namespace qv::ui::test {

using namespace std::chrono_literals;

// The staged program.
std::string program_path();

class DesktopSession {
 public:
  explicit DesktopSession(web::Catalog catalog);
  ~DesktopSession();

  // Starts the display (of that size) and the Last.fm API; false when either does not come up.
  bool start(int width = 1024, int height = 768);
  // While down, the Last.fm API answers every request with a gateway's error page.
  void set_lastfm_down(bool down) { lastfm_down_ = down; }
  // While stalled, it takes every connection and answers nothing (for 20 s at most).
  void set_lastfm_stalled(bool stalled);
  // A private D-Bus session with the accessibility bus: the programs started later are seen by
  // screen readers (accessibility_tree). False when it does not come up.
  bool start_accessibility_bus();
  // The program's accessibility tree as a screen reader gets it ("DEPTH ROLE|NAME" lines),
  // asked again until a line holds until (or seconds passed); empty when it was not found.
  std::vector<std::string> accessibility_tree(const std::string& until = "", int seconds = 20);
  XDisplay& display() { return display_; }

  // The folders the program sees (each ends with "/").
  std::string data_home() const { return root_.path() + "data/"; }  // XDG_DATA_HOME
  std::string data_folder() const { return data_home() + "Quaverly/"; }
  std::string config_home() const { return root_.path() + "config/"; }  // XDG_CONFIG_HOME
  std::string system_config() const { return root_.path() + "xdg/"; }   // XDG_CONFIG_DIRS
  std::string settings_path() const { return data_home() + "Quaverlysettings.dat"; }
  process::Environment environment() const;
  // Added to (or replacing) the environment of programs started later.
  void set_environment(const std::string& entry) { extra_env_.push_back(entry); }

  // Starts the staged program (or the one use_program named); it keeps running until it exits
  // or the session ends.
  bool launch(const std::vector<std::string>& args = {});
  void use_program(const std::string& path) { program_file_ = path; }
  // Programs started from now on run as that user (setpriv, no groups), who is given the
  // session's folders: another account of the same machine with a session of its own.
  bool run_as(uid_t user);
  // Programs started from now on go through launcher (its arguments, then the program's).
  void use_launcher(const std::vector<std::string>& launcher) { launcher_ = launcher; }
  // Starts it again and waits for that start to end: its exit code.
  int launch_and_wait(const std::vector<std::string>& args = {});
  // Ends the running program (and its browser engine's helpers) at once.
  void stop();
  // Waits for the running program to end on its own: its exit code, or -1 after timeout.
  int wait_for_exit(std::chrono::milliseconds timeout = 10s);

  // The whole trace, times and all.
  std::vector<std::string> trace_lines();
  // The trace's events (without their times) since the last launch, in order.
  std::vector<std::string> events();
  // Waits until an event starting with prefix is there (after skip earlier ones); the event.
  std::string wait_for(const std::string& prefix, std::chrono::milliseconds timeout = 20s,
                       size_t skip = 0);
  size_t count(const std::string& prefix);
  // The time (ms of the monotonic clock) of the first such event since the last launch, or -1.
  long long time_of(const std::string& prefix);

  // The Last.fm requests (targets) holding part.
  std::vector<std::string> requests_with(const std::string& part);

  // Saves the screen (or the area of it) under the build's screenshots folder; the file's path.
  std::string screenshot(const std::string& name);
  std::string screenshot(const std::string& name, const XWindow& area);

  // Input.
  bool click(int x, int y, int button = 1);
  // Press, hold for 120 ms, release: a click the main loop's 20 ms polling sees for sure.
  bool slow_click(int x, int y);
  bool type(const std::string& text, int delay_ms = 40);
  bool keys(const std::vector<std::string>& keys);

 private:
  // The program (or its launcher) and its arguments.
  std::pair<std::string, std::vector<std::string>> command_line(
      const std::vector<std::string>& args) const;

  web::Catalog catalog_;
  TempFolder root_;
  XDisplay display_;
  qv::test::LocalHttpServer lastfm_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::string> extra_env_;
  std::atomic<bool> lastfm_down_{false};
  std::condition_variable stall_ended_;
  bool lastfm_stalled_ = false;  // under mutex_
  process::PipedProcess dbus_;
  std::string dbus_address_;
  std::string program_file_ = program_path();
  std::vector<std::string> launcher_;
  std::unique_ptr<process::PipedProcess> program_;
  size_t first_event_ = 0;  // of the last launch
};

// Nobody listens on 127.0.0.1:port (another program's page server may, in a parallel run).
bool port_is_free(uint16_t port);

}  // namespace qv::ui::test
