// quaverly-drive PROGRAM NAME QUERY [VARIABLE=VALUE...]: walks a person's way through the
// desktop program PROGRAM under an Xvfb of its own, with a private XDG home (the VARIABLE=VALUE
// entries added to its environment, e.g. XDG_DATA_HOME of an installed program and
// QUAVERLY_CONNECT_TO), and says on standard output what happened:
//   it types QUERY into the search window and lists the rows that come, double-clicks the first
//   song, saves the loading, top-result and version-list pages (the search and player windows)
//   as the build's screenshots/NAME-loading.png, NAME-top-result.png and NAME-version-list.png,
//   presses "Play Video" (a stand-in web browser notes the address it is given), then prints
//   the program's trace from the double click and the addresses the web browser was given.
// Exits 1, with the whole trace, when a step does not come in time; stops all it started.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/desktop/session/song_session.h"

namespace {

using namespace qv::ui::test;
using namespace std::chrono_literals;

constexpr const char* kPages = "browser loaded http://127.0.0.1:3050/?";

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The first event since the launch that starts with one of the prefixes; empty after timeout.
std::string wait_for_any(DesktopSession& session, std::initializer_list<std::string> prefixes,
                         std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  do {
    for (const std::string& event : session.events()) {
      for (const std::string& prefix : prefixes) {
        if (starts_with(event, prefix)) return event;
      }
    }
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return {};
}

// The area of the search and player windows together.
XWindow both_windows(DesktopSession& session) {
  const XWindow search = session.display().viewable_window("Quaverly - Search");
  const XWindow player = session.display().viewable_window("Quaverly");
  const int left = std::min(search.x, player.x), top = std::min(search.y, player.y);
  const int right = std::max(search.x + search.width, player.x + player.width);
  const int bottom = std::max(search.y + search.height, player.y + player.height);
  return {0, left, top, right - left, bottom - top, true};
}

void shot(DesktopSession& session, const std::string& name) {
  const std::string path = session.screenshot(name, both_windows(session));
  std::printf("  screenshot: %s\n", path.empty() ? "(none: the screen could not be read)"
                                                 : path.c_str());
}

// Ends the walk: what did not come, and the whole trace.
int missing(DesktopSession& session, const std::string& what) {
  std::printf("no %s in time; the program's trace:\n", what.c_str());
  for (const std::string& line : session.trace_lines()) std::printf("  %s\n", line.c_str());
  return 1;
}

// The trace from the double click on, the steps a song takes, in ms from the click.
void print_trace(DesktopSession& session) {
  static const char* kSteps[] = {"open ",     "agent ", "central ",        "message ",
                                 "navigate ", "page ",  "browser loaded ", "web-browser "};
  long long start = -1;
  for (const std::string& line : session.trace_lines()) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string event = line.substr(space + 1);
    if (start < 0 && !(starts_with(event, "open ") && event.size() > 5 &&
                            std::isdigit(static_cast<unsigned char>(event[5])))) {
      continue;
    }
    if (std::none_of(std::begin(kSteps), std::end(kSteps),
                     [&](const char* step) { return starts_with(event, step); })) {
      continue;
    }
    const long long time = std::stoll(line.substr(0, space));
    if (start < 0) start = time;
    std::printf("  %+6lld ms %s\n", time - start, event.c_str());
  }
}

// "row N entry ID KIND NAME" as "row N: NAME".
void print_rows(DesktopSession& session) {
  for (const std::string& event : session.events()) {
    if (!starts_with(event, "row ") || event.find(" entry ") == std::string::npos) continue;
    const size_t number_end = event.find(' ', 4);
    size_t name = event.find(" entry ");
    for (int field = 0; field < 3 && name != std::string::npos; ++field) {
      name = event.find(' ', name + 1);
    }
    if (name == std::string::npos) continue;
    std::printf("  row %s: %s\n", event.substr(4, number_end - 4).c_str(),
                event.substr(name + 1).c_str());
  }
}

// Takes the pointer off the rows and buttons (no hover in the pictures) onto the search window's
// left edge: the display has no window manager, so the keyboard focus follows the pointer, and a
// pointer on the bare screen would be the user leaving the program (which hides the player).
void move_away(DesktopSession& session) {
  const XWindow search = session.display().viewable_window("Quaverly - Search");
  session.display().xdotool(
      {"mousemove", std::to_string(search.x + 2), std::to_string(search.y + search.height / 2)});
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 4) {
    std::fprintf(stderr, "usage: quaverly-drive PROGRAM NAME QUERY [VARIABLE=VALUE...]\n");
    return 2;
  }
  const std::string name = argv[2], query = argv[3];
  DesktopSession session{qv::web::Catalog{}};
  session.use_program(argv[1]);
  for (int i = 4; i < argc; ++i) session.set_environment(argv[i]);
  if (!session.start() || !install_web_browser(session)) {
    std::fprintf(stderr, "quaverly-drive: Xvfb does not start\n");
    return 2;
  }
  if (!session.launch()) {
    std::fprintf(stderr, "quaverly-drive: cannot start %s\n", argv[1]);
    return 2;
  }
  if (session.wait_for("search-window painted", 30s).empty()) {
    return missing(session, "search window");
  }
  const XWindow search = session.display().viewable_window("Quaverly - Search");
  std::printf("search window on screen; typing \"%s\"\n", query.c_str());
  session.click(search.x + 100, search.y + 20);
  std::this_thread::sleep_for(300ms);
  session.type(query, 60);
  if (session.wait_for("row 0 entry ", 20s).empty()) return missing(session, "song list");
  print_rows(session);
  std::this_thread::sleep_for(500ms);

  std::printf("double-clicking the first song\n");
  if (!double_click_first_row(session)) return missing(session, "opening of the song");
  move_away(session);
  // A song the central server knows from an earlier run goes straight to its version list: the
  // server's answer makes the list final before the agent's top result comes.
  const std::string first =
      wait_for_any(session, {kPages + std::string("loadsong="), kPages + std::string("songinfo=")},
                   20s);
  if (first.empty()) return missing(session, "loading page");
  if (starts_with(first, kPages + std::string("loadsong="))) {
    // "loaded" comes before the page is painted (on a first start by a few hundred
    // milliseconds), and the agent may answer within about half a second: the loading page is
    // taken in between.
    std::this_thread::sleep_for(300ms);
    shot(session, name + "-loading");
  }
  const std::string second = wait_for_any(
      session, {kPages + std::string("topresult="), kPages + std::string("songinfo=")}, 60s);
  if (second.empty()) return missing(session, "top-result page");
  if (starts_with(second, kPages + std::string("topresult="))) {
    std::this_thread::sleep_for(400ms);
    shot(session, name + "-top-result");
  } else {
    std::printf("  (the central server knew the song from an earlier run: its versions made the\n"
                "   list final at once, so there is no top-result page)\n");
  }
  if (session.wait_for(kPages + std::string("songinfo="), 60s).empty()) {
    return missing(session, "version-list page");
  }
  std::this_thread::sleep_for(400ms);
  shot(session, name + "-version-list");

  std::printf("pressing \"Play Video\"\n");
  click_page(session, kPlayVideoButton);
  move_away(session);
  if (!wait_for_web_browser(session, 1)) return missing(session, "web browser");

  std::printf("\nwhat the program did (its trace, milliseconds from the double click):\n");
  print_trace(session);
  std::printf("what the default web browser was given:\n");
  for (const std::string& address : web_browser_addresses(session)) {
    std::printf("  %s\n", address.c_str());
  }
  // The agent ends on its own shortly after its last message.
  std::this_thread::sleep_for(1500ms);
  return 0;
}
