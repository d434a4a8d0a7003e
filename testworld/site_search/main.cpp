// site-search PLUGIN.so [TEXT]: searches one site. It loads the site's plug-in, asks for the
// search text and the site's options in the plug-in's own search window (or takes TEXT and the
// site's standard options), runs the plug-in's search and prints each hit as it arrives: its
// title, then its length, views and page address. Ctrl-C stops the search through the
// plug-in's kill list and waits for it to end; a second Ctrl-C ends at once.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "common/browser_identity.h"
#include "common/web_session.h"
#include "testworld/site_search/hit_text.h"
#include "testworld/site_search/search_host.h"
#include "platform/text/encoding.h"

namespace {

namespace fs = std::filesystem;
using qv::site_search::SearchHost;

constexpr int kStoppedExitCode = 130;

void say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void complain(const std::string& text) {
  std::fputs(("site-search: " + text + "\n").c_str(), stderr);
}

// Ctrl-C and SIGTERM, taken by a thread of their own: the first closes an open search window
// or asks the search to stop, the second ends the program at once.
class StopSignals {
 public:
  explicit StopSignals(SearchHost& host) : host_(host) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    // Every thread started from here on (the window's, the search's) leaves them to us.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    waiter_ = std::thread([this] { wait(); });
  }
  ~StopSignals() {
    quit_.store(true);
    waiter_.join();
  }

  bool requested() const { return count_.load() > 0; }
  void window_open(bool open) { window_open_.store(open); }

 private:
  void wait() {
    const timespec pause{0, 100 * 1000 * 1000};
    while (!quit_.load()) {
      if (sigtimedwait(&signals_, nullptr, &pause) <= 0) continue;
      if (++count_ > 1) {
        complain("stopped at once");
        _exit(kStoppedExitCode);
      }
      if (window_open_.load()) host_.close_search_window();
    }
  }

  SearchHost& host_;
  sigset_t signals_;
  std::atomic<int> count_{0};
  std::atomic<bool> window_open_{false};
  std::atomic<bool> quit_{false};
  std::thread waiter_;
};

std::string utf8(std::u16string_view text) {
  return qv::text::utf16_to_utf8(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: site-search PLUGIN.so [TEXT]\n");
    return 2;
  }
  std::error_code error;
  const fs::path plugin = fs::absolute(argv[1], error);
  if (error || !fs::is_regular_file(plugin, error)) {
    complain(std::string("no plug-in at ") + argv[1]);
    return 1;
  }
  // A plug-in finds its helper libraries (skin, search window, login) under plugins/ of the
  // current directory, as in the data folder.
  if (plugin.parent_path().filename() == "plugins") {
    fs::current_path(plugin.parent_path().parent_path(), error);
  }

  SearchHost host;
  StopSignals stop(host);
  qinet* session = qv::open_web_session(qv::compose_browser_identity(qv::default_random()));
  if (!host.load(plugin.string(), session)) {
    complain(host.error());
    return 1;
  }

  if (argc == 3) {
    host.set_search_text(qv::text::utf8_to_utf16(argv[2]));
  } else if (host.has_search_window()) {
    stop.window_open(true);
    host.open_search_window();
    stop.window_open(false);
  } else {
    complain(plugin.filename().string() + " has no search window: give the search text");
    return 2;
  }
  const std::u16string text = host.search_text();
  if (stop.requested() || text.empty()) {
    complain("nothing to search for (the window was cancelled or could not be shown)");
    return 1;
  }

  const std::u16string extra = host.extra_parameters();
  say("Searching " + plugin.stem().string() + " for \"" + utf8(text) + "\"" +
      (extra.empty() ? std::string() : " (" + utf8(extra) + ")") + "\n");
  host.start_search();
  size_t hits = 0;
  bool stopping = false;
  const auto print = [&hits](const std::u16string& record) {
    if (record.empty()) return false;
    if (qv::site_search::is_hit(record)) ++hits;
    say(qv::site_search::describe_record(record));
    return true;
  };
  for (;;) {
    if (print(host.take_record())) continue;
    if (host.search_finished()) {
      print(host.take_record());
      break;
    }
    if (stop.requested() && !stopping) {
      stopping = true;
      complain("stopping the search ...");
      host.stop_search();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool stopped = stopping && host.done() == 0;
  say((stopped ? "Stopped after " : "") + std::to_string(hits) + (hits == 1 ? " hit" : " hits") +
      ".\n");
  return stopped ? kStoppedExitCode : 0;
}
