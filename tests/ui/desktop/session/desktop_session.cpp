/*
 * Builds a throwaway desktop for one test: a private folder tree, an Xvfb display, a local HTTP
 * server that answers Last.fm requests from the catalog, and optionally a private D-Bus session.
 * It then starts the program with an environment pointing at all of these. The program writes a
 * trace file of "TIME EVENT" lines. events, wait_for, count and time_of reread that file on every
 * call and look only at lines from the latest launch on. start must run before launch, because
 * environment() names the display and the server's port.
 */
#include "tests/ui/desktop/session/desktop_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "testworld/web/lastfm/lastfm_api.h"

namespace qv::ui::test {

std::string program_path() {
  // QUAVERLY_STAGE_DIR comes from the build; the program's path is that folder plus "/quaverly".
  return std::string(QUAVERLY_STAGE_DIR) + "/quaverly";
}

DesktopSession::DesktopSession(web::Catalog catalog) : catalog_(std::move(catalog)) {
  for (const std::string& folder :
       {data_home(), config_home(), system_config() + "autostart/", root_.path() + "home/",
        root_.path() + "tmp/", root_.path() + "cache/"}) {
    // Every folder environment() points at is made before any program runs, so the program finds
    // its XDG, runtime, cache and home folders already there.
    std::filesystem::create_directories(folder);
  }
  // The runtime folder is the user's alone, as a session's is.
  chmod((root_.path() + "tmp/").c_str(), 0700);
}

DesktopSession::~DesktopSession() {
  // The program ends first. Clearing the stall then wakes server handlers waiting on it, so they
  // answer at once instead of sitting out their 20 s. The bus ends last.
  if (program_) program_->terminate();
  set_lastfm_stalled(false);
  dbus_.terminate();
}

void DesktopSession::set_lastfm_stalled(bool stalled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is written under mutex_ because the server's handlers read it in their wait
    // predicate. The notify comes after the lock is released, so woken handlers can take the mutex
    // at once.
    lastfm_stalled_ = stalled;
  }
  stall_ended_.notify_all();
}

bool DesktopSession::start_accessibility_bus() {
  // The session bus starts the accessibility bus (at-spi-bus-launcher) when it is first asked.
  // Its own group: the accessibility bus it starts goes with it.
  if (!dbus_.start("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"},
                   {"DISPLAY=" + display_.name()}, {.own_group = true})) {
    return false;
  }
  // With --print-address=1, dbus-daemon writes its address as the first line of its standard
  // output. The session waits up to 5000 for that line.
  if (!dbus_.line_ready(5000) || !dbus_.read_line(dbus_address_)) return false;
  // As an extra entry it replaces the dead-end bus address that environment() gives by default,
  // but only for programs started after this call.
  extra_env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + dbus_address_);
  // Qt speaks to screen readers whether or not the desktop says one runs.
  extra_env_.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
  return !dbus_address_.empty();
}

std::vector<std::string> DesktopSession::accessibility_tree(const std::string& until,
                                                            int seconds) {
  process::PipedProcess reader;
  std::vector<std::string> args{"quaverly", "--seconds", std::to_string(seconds)};
  // An empty until leaves out --until, so the reader simply runs for the given seconds.
  if (!until.empty()) args.insert(args.end(), {"--until", until});
  if (!reader.start(QUAVERLY_A11Y_TREE, args,
                    {"DISPLAY=" + display_.name(), "DBUS_SESSION_BUS_ADDRESS=" + dbus_address_})) {
    return {};
  }
  std::vector<std::string> lines;
  for (std::string line; reader.read_line(line);) lines.push_back(line);
  // A nonzero exit of the reader throws away every line it printed.
  return reader.wait() == 0 ? lines : std::vector<std::string>{};
}

bool DesktopSession::start(int width, int height) {
  // Every target is recorded before any stall, failure or lookup. requests_with therefore also
  // sees requests that were stalled, answered 502 or not found.
  lastfm_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(req.target);
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // wait_for releases mutex_ while it waits, so set_lastfm_stalled and requests_with are not
      // blocked by stalled requests. After 20 s the request goes on even if the stall was never
      // lifted.
      stall_ended_.wait_for(lock, 20s, [this] { return !lastfm_stalled_; });
    }
    if (lastfm_down_) {
      res.status = 502;
      res.set_content("<html><body>502 Bad Gateway</body></html>", "text/html");
    } else if (!web::serve_lastfm(catalog_, req, res)) {
      res.status = 404;
    }
  });
  lastfm_.start();
  // The server is started first, but only the display's result is returned.
  return display_.start(width, height);
}

process::Environment DesktopSession::environment() const {
  // HOME, the XDG folders, TMPDIR and the trace all sit under the session root.
  // QUAVERLY_CONNECT_TO pairs ws.audioscrobbler.com:80 with the local server's port. "LC_ALL=" is
  // empty so that LANG decides the locale.
  process::Environment env{
      "DISPLAY=" + display_.name(),
      "QT_QPA_PLATFORM=xcb",
      "HOME=" + root_.path() + "home",
      "XDG_DATA_HOME=" + data_home(),
      "XDG_CONFIG_HOME=" + config_home(),
      "XDG_CONFIG_DIRS=" + system_config(),
      "XDG_CACHE_HOME=" + root_.path() + "cache",
      "XDG_RUNTIME_DIR=" + root_.path() + "tmp",
      "TMPDIR=" + root_.path() + "tmp",
      "QUAVERLY_TRACE=" + root_.path() + "trace",
      "QUAVERLY_CONNECT_TO=ws.audioscrobbler.com:80:127.0.0.1:" + std::to_string(lastfm_.port()),
      "QTWEBENGINE_DISABLE_SANDBOX=1",
      "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu",
      "LANG=C.UTF-8",
      "LC_ALL=",
      // No session bus unless a test starts one: an empty address would make D-Bus start one
      // of its own for the display (dbus-launch), which outlives the session.
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root_.path() + "tmp/no-session-bus",
  };
  for (const std::string& extra : extra_env_) {
    // The name keeps its '=', so "LANG=de_DE.UTF-8" removes only entries beginning with "LANG="
    // and leaves "LANGUAGE=" alone. Each erase runs before its push, so a later extra with the
    // same name replaces an earlier one.
    const std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&name](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(extra);
  }
  return env;
}

bool DesktopSession::run_as(uid_t user) {
  std::error_code error;
  const std::filesystem::path root(root_.path());
  // The root is changed by itself first, because the recursive iterator yields only the entries
  // beneath it.
  if (chown(root.c_str(), user, user) != 0) return false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    // lchown changes a symbolic link itself, not its target. Links into the stage folder therefore
    // leave the staged files' owner as it was.
    if (lchown(entry.path().c_str(), user, user) != 0) return false;
  }
  const std::string id = std::to_string(user);
  // setpriv gets the user's number for both the user and group ids, and drops all supplementary
  // groups.
  launcher_ = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  // An error while walking the tree is reported only here, after the ownership changes that did
  // succeed.
  return !error;
}

bool DesktopSession::launch(const std::vector<std::string>& args) {
  first_event_ = 0;
  // With first_event_ reset to 0, events() counts from the trace's start. The new first_event_ is
  // then the number of events earlier launches left, and events() afterwards shows only this
  // launch's.
  first_event_ = events().size();
  program_ = std::make_unique<process::PipedProcess>();
  process::StartOptions options;
  options.own_group = true;  // its browser engine's helpers end with it
  const auto [program, line] = command_line(args);
  return program_->start(program, line, environment(), options);
}

std::pair<std::string, std::vector<std::string>> DesktopSession::command_line(
    const std::vector<std::string>& args) const {
  if (launcher_.empty()) return {program_file_, args};
  // Example: launcher {"/usr/bin/setpriv","--reuid=1001","--regid=1001","--clear-groups"} with
  // args {"--x"} runs "/usr/bin/setpriv" with {"--reuid=1001","--regid=1001","--clear-groups",
  // program_file_, "--x"}.
  std::vector<std::string> line(launcher_.begin() + 1, launcher_.end());
  line.push_back(program_file_);
  line.insert(line.end(), args.begin(), args.end());
  return {launcher_.front(), line};
}

int DesktopSession::launch_and_wait(const std::vector<std::string>& args) {
  // This second start runs beside program_ without replacing it, without its own group, and
  // without moving first_event_. Its events therefore appear among the current launch's.
  process::PipedProcess second;
  const auto [program, command] = command_line(args);
  if (!second.start(program, command, environment())) return -1;
  std::string line;
  // The output is read to its end before wait collects the exit code.
  while (second.read_line(line)) {
  }
  return second.wait();
}

void DesktopSession::stop() {
  if (program_) program_->terminate();
}

int DesktopSession::wait_for_exit(std::chrono::milliseconds timeout) {
  // -1 when nothing has been launched.
  if (!program_) return -1;
  // Only a program that has ended (a zombie, or gone) is waited for: a test never hangs here.
  const auto until = std::chrono::steady_clock::now() + timeout;
  const std::string stat = "/proc/" + std::to_string(program_->pid()) + "/stat";
  for (;;) {
    std::ifstream file(stat);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The state letter follows the last ')' because the command name in parentheses may itself
    // hold ')'. Example: "4321 (quaverly) Z 1 ..." matches ") Z" at that ')'.
    const size_t paren = text.rfind(')');
    // An unreadable stat file means the process is gone. A zombie has exited but not been reaped,
    // so the wait below returns at once.
    if (!file || (paren != std::string::npos && text.compare(paren, 3, ") Z") == 0)) break;
    if (std::chrono::steady_clock::now() > until) {
      // Past the timeout, the program is ended here and -1 is returned.
      program_->terminate();
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  return program_->wait();
}

std::vector<std::string> DesktopSession::trace_lines() {
  std::ifstream trace(root_.path() + "trace");
  std::vector<std::string> out;
  // Unlike events(), this ignores first_event_ and keeps each line's time.
  for (std::string line; std::getline(trace, line);) out.push_back(line);
  return out;
}

std::vector<std::string> DesktopSession::events() {
  std::ifstream trace(root_.path() + "trace");
  std::vector<std::string> out;
  std::string line;
  for (size_t n = 0; std::getline(trace, line); ++n) {
    const size_t space = line.find(' ');
    // Example: "1520 open song-3" becomes "open song-3". Lines before first_event_ belong to
    // earlier launches.
    if (n >= first_event_ && space != std::string::npos) out.push_back(line.substr(space + 1));
  }
  return out;
}

std::string DesktopSession::wait_for(const std::string& prefix, std::chrono::milliseconds timeout,
                                     size_t skip) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  do {
    size_t seen = 0;
    for (const std::string& event : events()) {
      // seen grows only on matches, so the (skip+1)th match is returned. With skip 2, that is the
      // third event with the prefix.
      if (event.rfind(prefix, 0) == 0 && seen++ == skip) return event;
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  // On timeout the result is the empty string, which callers test with empty().
  return {};
}

size_t DesktopSession::count(const std::string& prefix) {
  size_t n = 0;
  // A match adds the bool as 1, a miss adds 0.
  for (const std::string& event : events()) n += event.rfind(prefix, 0) == 0;
  return n;
}

long long DesktopSession::time_of(const std::string& prefix) {
  std::ifstream trace(root_.path() + "trace");
  std::string line;
  for (size_t n = 0; std::getline(trace, line); ++n) {
    const size_t space = line.find(' ');
    if (n >= first_event_ && space != std::string::npos &&
        line.compare(space + 1, prefix.size(), prefix) == 0) {
      // Only the first match counts. Its time is the text before the first space, and std::stoll
      // throws if that is not a number.
      return std::stoll(line.substr(0, space));
    }
  }
  return -1;
}

std::vector<std::string> DesktopSession::requests_with(const std::string& part) {
  // Handler threads push targets concurrently, so the list is read under the same mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  for (const std::string& r : requests_) {
    if (r.find(part) != std::string::npos) out.push_back(r);
  }
  return out;
}

std::string DesktopSession::screenshot(const std::string& name) {
  // The fields are window, x, y, width, height and viewable, in the order windows_titled fills
  // them. Only the position and size matter for the capture, which here is the whole screen from
  // 0,0.
  return screenshot(name, {0, 0, 0, display_.width(), display_.height(), true});
}

std::string DesktopSession::screenshot(const std::string& name, const XWindow& area) {
  const std::string folder = QUAVERLY_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + name + ".png";
  // Empty path when the capture or the PNG write fails.
  return display_.screenshot(path, area) ? path : std::string();
}

bool DesktopSession::click(int x, int y, int button) {
  // No "--sync": it waits for a motion that never comes when the pointer is there already.
  return display_.xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05",
                           "click", std::to_string(button)});
}

bool DesktopSession::slow_click(int x, int y) {
  if (!display_.xdotool(
          {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.05", "mousedown", "1"})) {
    return false;
  }
  std::this_thread::sleep_for(120ms);
  return display_.xdotool({"mouseup", "1"});
}

bool DesktopSession::type(const std::string& text, int delay_ms) {
  return display_.xdotool({"type", "--delay", std::to_string(delay_ms), text});
}

bool DesktopSession::keys(const std::vector<std::string>& keys) {
  // xdotool waits 60 ms between the keys.
  std::vector<std::string> args{"key", "--delay", "60"};
  args.insert(args.end(), keys.begin(), keys.end());
  return display_.xdotool(args);
}

bool port_is_free(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The connect succeeds only when something listens on the loopback port; a refusal means the
  // port is free. The socket is closed either way.
  const bool taken = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return !taken;
}

}  // namespace qv::ui::test
