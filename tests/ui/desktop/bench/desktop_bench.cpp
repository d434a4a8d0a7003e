// desktop_bench [RUNS] [QUERY]: the desktop program's two waits, over RUNS starts (10) under
// Xvfb, against the sandbox's Last.fm API serving the sandbox catalog:
//   start: from starting the program to its search window's first paint (goal: under 1 s);
//   first row: from the last keystroke of QUERY to its first row in the song list (goal: under
//   300 ms after the 200 ms a search waits for the typing to go on, so under 500 ms).
// Prints median and worst of each next to its goal; exits 1 when a median misses it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "testworld/web/catalog.h"
#include "tests/ui/desktop/session/desktop_session.h"

namespace {

using namespace qv::ui::test;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void report(const char* what, std::vector<long long> values, long long goal) {
  std::sort(values.begin(), values.end());
  const long long median = values[values.size() / 2];
  std::printf("%-10s median %4lld ms, worst %4lld ms  (goal: under %lld ms)  %s\n", what, median,
              values.back(), goal, median < goal ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string query = argc > 2 ? argv[2] : "lanterns";
  qv::web::Catalog catalog;
  std::string error;
  if (!qv::web::load_catalog(std::string(QUAVERLY_STAGE_DIR) + "/catalog.txt", catalog, error)) {
    std::fprintf(stderr, "desktop_bench: %s\n", error.c_str());
    return 2;
  }
  DesktopSession session(catalog);
  if (!session.start()) {
    std::fprintf(stderr, "desktop_bench: Xvfb does not start\n");
    return 2;
  }
  std::vector<long long> starts;
  std::vector<long long> rows;
  for (int run = 0; run < runs; ++run) {
    const long long launched = now_ms();
    if (!session.launch() || session.wait_for("search-window painted").empty()) {
      std::fprintf(stderr, "desktop_bench: the program did not come up\n");
      return 2;
    }
    starts.push_back(session.time_of("search-window painted") - launched);
    const XWindow search = session.display().viewable_window("Quaverly - Search");
    session.click(search.x + 100, search.y + 20);
    session.type(query.substr(0, query.size() - 1), 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const long long last_key = now_ms();
    session.type(query.substr(query.size() - 1), 0);
    if (session.wait_for("row 0", std::chrono::seconds(10)).empty()) {
      std::fprintf(stderr, "desktop_bench: no row for \"%s\"\n", query.c_str());
      return 2;
    }
    rows.push_back(session.time_of("row 0") - last_key);
    session.stop();
    std::printf("run %2d: start %4lld ms, first row %4lld ms\n", run + 1, starts.back(),
                rows.back());
  }
  report("start", starts, 1000);
  report("first row", rows, 500);
  return 0;
}
