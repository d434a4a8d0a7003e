/*
 * Prepares a DesktopSession for song tests and reads back what the program did outside its trace.
 * install_song_folders links the staged pieces into the data folder and installs shell scripts
 * that log each agent start and each browser address. agent_starts and web_browser_addresses read
 * those logs line by line. The click helpers turn window coordinates into screen ones from the
 * player window's position and the scale. fetch_page speaks raw HTTP to the page server on port
 * 3050, and page_text decodes the body from UTF-16LE.
 */
#include "tests/ui/desktop/session/song_session.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/text/encoding.h"
#include "tests/support/raw_client.h"

namespace qv::ui::test {

using qv::test::RawClient;
namespace {

std::string root_of(DesktopSession& session) {
  // data_home() is the root plus "data/", so dropping two path parts gives the root:
  // "/tmp/s/data/" becomes "/tmp/s/data", then "/tmp/s", and "/" is put back.
  return std::filesystem::path(session.data_home()).parent_path().parent_path().string() + "/";
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  // A log that does not exist yet reads as no lines.
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

bool write_program(const std::string& path, const std::string& text) {
  write_file(path, text);
  // Mode 0755 lets the script run directly through its shebang line.
  return chmod(path.c_str(), 0755) == 0;
}

}  // namespace

bool install_song_folders(DesktopSession& session, int agent_delay_ms, bool note_agents) {
  namespace fs = std::filesystem;
  const std::string stage = QUAVERLY_STAGE_DIR;
  const std::string data = session.data_folder();
  std::error_code error;
  fs::create_directories(data, error);
  for (const char* name : {"libqinet.so", "plugins", "loader.gif", "back.png", "load.GIF"}) {
    fs::create_symlink(stage + "/" + name, data + name, error);
    // create_symlink fails when the link already exists, so the folders can be installed only once
    // per data folder.
    if (error) return false;
  }
  // sh's sleep takes seconds, so 250 ms becomes "0.250000".
  const std::string delay = std::to_string(agent_delay_ms / 1000.0);
  // The wrapper appends its fourth argument to agents.log, sleeps, then execs the staged trawlex
  // with every argument it was given.
  if (!note_agents) {
    fs::create_symlink(stage + "/trawlex", data + "trawlex", error);
    if (error) return false;
  } else if (!write_program(data + "trawlex", "#!/bin/sh\nprintf '%s\\n' \"$4\" >> \"" + data +
                                                  "agents.log\"\nsleep " + delay + "\nexec \"" +
                                                  stage + "/trawlex\" \"$@\"\n")) {
    return false;
  }
  return install_web_browser(session);
}

bool install_web_browser(DesktopSession& session) {
  const std::string bin = root_of(session) + "bin/";
  std::error_code error;
  std::filesystem::create_directories(bin, error);
  if (!write_program(bin + "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + root_of(session) +
                                           "web-browser.log\"\n")) {
    return false;
  }
  const char* path = std::getenv("PATH");
  // bin/ comes before the inherited PATH so this xdg-open is found first. An unset PATH falls back
  // to "/usr/bin:/bin". Only programs started afterwards get it.
  session.set_environment("PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin"));
  return true;
}

std::string right_upload(const web::Catalog& catalog, const std::string& song_id) {
  for (const web::Video& video : catalog.videos) {
    // video.song indexes catalog.songs. The first right video of the song wins.
    if (video.right && catalog.songs[video.song].id == song_id) return video.upload;
  }
  return {};
}

std::vector<std::string> agent_starts(DesktopSession& session) {
  return lines_of(session.data_folder() + "agents.log");
}

std::vector<std::string> web_browser_addresses(DesktopSession& session) {
  return lines_of(root_of(session) + "web-browser.log");
}

bool wait_for_web_browser(DesktopSession& session, size_t n, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  // The log is reread every 20 ms. If n addresses are already there, the result is true at once.
  while (web_browser_addresses(session).size() < n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool double_click_first_row(DesktopSession& session, double scale) {
  return double_click_row(session, 0, scale);
}

bool double_click_row(DesktopSession& session, int row, double scale) {
  // Counting first makes the wait look for an open beyond those already traced. With 2 opens so
  // far, skip is 2 and only a third one counts.
  const size_t opened = session.count("open ");
  const XWindow player = session.display().viewable_window("Quaverly");
  // Rows of 36 window pixels under the list's header.
  const int x = player.x + static_cast<int>(120 * scale);
  // Example: row 2 at scale 1.5 gives x = player.x + 180 and y = player.y + (48 + 72) * 1.5 =
  // player.y + 180.
  const int y = player.y + static_cast<int>((48 + 36 * row) * scale);
  return session.display().xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep",
                                    "0.05", "click", "--repeat", "2", "--delay", "80", "1"}) &&
         !session.wait_for("open ", std::chrono::seconds(5), opened).empty();
}

bool click_page(DesktopSession& session, PagePoint at, double scale) {
  const XWindow player = session.display().viewable_window("Quaverly");
  // Example: kBackButton at scale 2 clicks at player.x + (7 + 14) * 2 = player.x + 42 and player.y
  // + 44.
  return session.click(player.x + static_cast<int>((7 + at.x) * scale),
                       player.y + static_cast<int>((7 + at.y) * scale));
}

std::string fetch_page(const std::string& target) {
  RawClient client(3050);
  if (!client.connected() ||
      !client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:3050\r\n\r\n")) {
    return {};
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until && !client.closed()) {
    client.take();
    const std::string& got = client.received();
    const size_t end = got.find("\r\n\r\n");
    const size_t length = got.find("Content-Length: ");
    if (end != std::string::npos && length != std::string::npos &&
        got.size() >= end + 4 + std::stoul(got.substr(length + 16))) {
      return got;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

std::string page_text(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return {};
  // The body, after the blank line, is read as UTF-16LE and converted to UTF-8.
  return text::utf16_to_utf8(text::from_utf16le(std::string_view(reply).substr(end + 4)));
}

}  // namespace qv::ui::test
