// open_song_bench [SONGS]: for each catalog song (the first SONGS of them, all by default), the
// time from the double click on its row to its top-result page shown in the desktop program,
// next to the agent's own time from its start to its "INFO 1.0" for the same song. Everything
// runs on 127.0.0.1: the staged sandbox-web and central, the program under Xvfb.
//   agent: trawlex started with the song job the program sends (link 1 to a listener here),
//          after one run of the same job that warms the sandbox's media;
//   program: from the double click reaching the program (its "open" step) to the browser's
//          top-result page loaded.
// Goal per song: the program within 1.2 times the agent's time plus one page-server cycle
// (20 ms). Prints one line per song and the medians; exits 1 when the median song misses it.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testworld/web/catalog.h"
#include "platform/net/tcp_server.h"
#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "tests/ui/desktop/session/song_session.h"
#include "ui/core/songs/song_resolution.h"

namespace {

using namespace qv::ui::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kCycleMs = 20;

// A staged outside program whose first line is its QUAVERLY_CONNECT_TO setting; the rest of
// its output (a line per request) is read and dropped until it ends, so it never waits on a
// full pipe. SIGTERM ends it.
class OutsideProgram {
 public:
  ~OutsideProgram() {
    if (program_.pid() > 0) kill(program_.pid(), SIGTERM);
    if (drain_.joinable()) drain_.join();
  }
  std::optional<std::string> start(const std::string& name, const std::vector<std::string>& args) {
    if (!program_.start(std::string(QUAVERLY_STAGE_DIR) + "/" + name, args)) return std::nullopt;
    std::string line;
    while (program_.line_ready(60000) && program_.read_line(line)) {
      if (line.rfind("QUAVERLY_CONNECT_TO=", 0) == 0) {
        drain_ = std::thread([this] {
          for (std::string rest; program_.read_line(rest);) {
          }
        });
        return line.substr(20);
      }
    }
    return std::nullopt;
  }

 private:
  qv::process::PipedProcess program_;
  std::thread drain_;
};

// One run of the agent for a song job: the milliseconds to its "INFO 1.0", and whether its
// payload names a page; waits for the agent to close its link.
struct AgentRun {
  double ms = -1;
  bool found = false;
};

AgentRun run_agent(qv::net::TcpServer& listener, const std::string& job_text) {
  AgentRun run;
  const Clock::time_point start = Clock::now();
  if (!qv::process::start_detached("./trawlex", {"3", job_text, "0", "1", "0", "0", "1",
                                                 std::to_string(listener.port()), "0", "0"})) {
    return run;
  }
  std::string bytes;
  char buffer[65536];
  while (Clock::now() < start + 60s) {
    const qv::net::ServerEvent event = listener.next_event(5);
    if (event.kind == qv::net::ServerEventKind::data) {
      bytes.append(buffer, listener.receive(event.client, buffer, sizeof buffer));
      const size_t end = bytes.find("\x03\x07");
      if (run.ms < 0 && bytes.rfind("INFO 1.0", 0) == 0 && end != std::string::npos) {
        run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // A media/page pair: the page on the second line of the payload.
        run.found = bytes.substr(0, end).find("\nhttp") != std::string::npos;
      }
    } else if (event.kind == qv::net::ServerEventKind::disconnect) {
      break;
    }
  }
  return run;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // one line per song as it is measured
  qv::web::Catalog catalog;
  std::string error;
  if (!qv::web::load_catalog(std::string(QUAVERLY_STAGE_DIR) + "/catalog.txt", catalog, error)) {
    std::fprintf(stderr, "open_song_bench: %s\n", error.c_str());
    return 2;
  }
  const size_t songs =
      argc > 1 ? std::min<size_t>(std::strtoul(argv[1], nullptr, 10), catalog.songs.size())
               : catalog.songs.size();
  OutsideProgram web;
  OutsideProgram central;
  const auto web_route = web.start("sandbox-web", {"--port", "0"});
  const auto central_route =
      central.start("central", {"--agent-port", "0", "--versions-port", "0", "--database",
                                ":memory:", "--quorum", "1"});
  if (!web_route || !central_route) {
    std::fprintf(stderr, "open_song_bench: the sandbox web or the central server did not start\n");
    return 2;
  }
  // The agent alone runs from the ready-to-run tree, as the program runs it from its data
  // folder; it reaches the sandbox, never the central server.
  setenv("QUAVERLY_CONNECT_TO", web_route->c_str(), 1);
  if (chdir(QUAVERLY_STAGE_DIR) != 0) return 2;
  qv::net::TcpServer listener;
  if (!listener.listen("127.0.0.1", 0)) return 2;

  DesktopSession session(catalog);
  if (!session.start() || !install_song_folders(session, 0, false)) {
    std::fprintf(stderr, "open_song_bench: no display or data folder\n");
    return 2;
  }
  session.set_environment("QUAVERLY_CONNECT_TO=" + *central_route + "," + *web_route);
  if (!session.launch() || session.wait_for("search-window painted").empty()) {
    std::fprintf(stderr, "open_song_bench: the program did not come up\n");
    return 2;
  }
  const XWindow search = session.display().viewable_window("Quaverly - Search");

  std::vector<double> agent_times;
  std::vector<double> program_times;
  int met = 0;
  std::printf("%-48s %9s %9s %7s\n", "song", "agent", "program", "ratio");
  for (size_t i = 0; i < songs; ++i) {
    const qv::web::Song& song = catalog.songs[i];
    const std::string name = song.artist + " - " + song.title;
    const std::string job = qv::text::utf16_to_utf8(qv::ui::song_job_text(
        qv::text::utf8_to_utf16(song.artist), qv::text::utf8_to_utf16(song.title),
        qv::text::from_ansi(std::to_string(song.seconds * 1000))));
    run_agent(listener, job);  // warms the sandbox's media for this song
    const AgentRun agent = run_agent(listener, job);
    if (!agent.found) {
      std::printf("%-48s %9s\n", name.c_str(), "no top result: left out");
      continue;
    }
    // The song in the program: searched for by its names, its first row double-clicked.
    const size_t rows_before = session.count("row 0 ");
    session.click(search.x + 100, search.y + 20);
    session.keys({"ctrl+a"});
    session.type(song.artist + " " + song.title, 10);
    const std::string row = session.wait_for("row 0 ", 10s, rows_before);
    const size_t entry_at = row.find("entry ");
    if (row.empty() || entry_at == std::string::npos) {
      std::printf("%-48s %9s\n", name.c_str(), "not listed: left out");
      continue;
    }
    const std::string id = row.substr(entry_at + 6, row.find(' ', entry_at + 6) - entry_at - 6);
    // Another song listed first was measured already (its pages come from its entry now).
    if (!row.ends_with(" " + name)) {
      std::printf("%-48s %9s\n", name.c_str(), "listed below another song: left out");
      continue;
    }
    std::this_thread::sleep_for(300ms);
    const XWindow player = session.display().viewable_window("Quaverly");
    session.display().xdotool({"mousemove", std::to_string(player.x + 120),
                               std::to_string(player.y + 48), "sleep", "0.05", "click", "--repeat",
                               "2", "--delay", "80", "1"});
    const std::string shown = "browser loaded http://127.0.0.1:3050/?topresult=" + id;
    if (session.wait_for("open " + id, 5s).empty() || session.wait_for(shown, 60s).empty()) {
      std::printf("%-48s %9.0f %9s\n", name.c_str(), agent.ms, "no page");
      continue;
    }
    const double program =
        static_cast<double>(session.time_of(shown) - session.time_of("open " + id));
    // Its agent finishes its versions before the next song starts.
    session.wait_for("message SONG " + id, 30s);
    std::this_thread::sleep_for(1500ms);
    const double ratio = (program - kCycleMs) / agent.ms;
    met += ratio <= 1.2;
    agent_times.push_back(agent.ms);
    program_times.push_back(program);
    std::printf("%-48s %7.0f ms %6.0f ms %7.2f\n", name.c_str(), agent.ms, program, ratio);
  }
  session.stop();
  if (std::getenv("QUAVERLY_SHOW_TRACE")) {
    for (const std::string& line : session.trace_lines()) std::printf("trace: %s\n", line.c_str());
  }
  if (agent_times.empty()) return 2;
  std::vector<double> ratios;
  for (size_t i = 0; i < agent_times.size(); ++i) {
    ratios.push_back((program_times[i] - kCycleMs) / agent_times[i]);
  }
  const double median_ratio = median(ratios);
  std::printf("\nmedian: agent to INFO %.0f ms, double click to top-result page %.0f ms\n",
              median(agent_times), median(program_times));
  std::printf(
      "goal: the program within 1.2 x the agent + %.0f ms: median song %.2f x, %d of %zu "
      "songs within -> %s\n",
      kCycleMs, median_ratio, met, agent_times.size(), median_ratio <= 1.2 ? "met" : "MISSED");
  return median_ratio <= 1.2 ? 0 : 1;
}
