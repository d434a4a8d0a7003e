// The song job against the sandbox world: for every song with a right video, the time from
// starting trawlex with job "3" to its "INFO 1.0" answer next to the floor the stop rules allow
// for that song, the time to "SONG 1.0", and whether the top result is the right video.
// songjob_bench CATALOG [SONG_ID [TIMES]], run from the ready-to-run tree with
// QUAVERLY_CONNECT_TO set; with a song id, that song alone, TIMES times (1).
//
// The floor of a song is the time the job would need if every site answered at once and only
// the agent's own steps cost time: the agent's start-up (measured on the run itself: the moment
// its link reaches us, plus the loading of the plug-ins that follows it, measured here as
// trawlex with an unknown job does it, median of 5; the start of a process on this machine
// varies by tens of ms from one run to the next, so one figure for all runs would make the
// ratio a lottery), 150 ms before the first pass that can find a hit (a plug-in's search waits
// 100..150 ms before its first request and 1 ms after the download and after the hit, and the
// agent's passes, 50 ms apart from the searches' start, look at 0, 50, 100 and 150 ms: a site
// answering at once is first seen by the pass at 150 ms; the bench also gives the figure for
// 100 ms, as the floor was first made), then the passes of the top-result phase played through
// on the catalog: each pass takes the
// next hit of each loaded site (corvan, lunbi, osprel, pelvar, in the registry's order, in the
// order the sandbox's search lists them), a hit whose title passes the title tests costs one
// probe (measured here: the agent's probe of one sandbox video, the median of 5 before the songs
// and 5 after them, so that a slow spell of the machine at either end weighs less; two for corvan,
// whose 64 kb/s MP4 is examined before its main one when that is at most 150 kb/s), each pass
// ends with its 50 ms pause, and the phase ends at the first pass after which a stop rule holds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/media/media_probe.h"
#include "agent/scoring.h"
#include "agent/song_job/song_job.h"
#include "testworld/web/catalog.h"
#include "testworld/web/page_address.h"
#include "testworld/web/search.h"
#include "platform/net/tcp_server.h"
#include "platform/process/process.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace {

using Clock = std::chrono::steady_clock;
using qv::web::Catalog;
using qv::web::Song;
using qv::web::Video;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Run {
  double link_ms = -1;  // the agent's link accepted
  double info_ms = -1;
  double song_ms = -1;
  std::string info;  // payload
};

// trawlex JOB TEXT with link 1 to the server; the times its two answers arrived.
Run run_trawlex(qv::net::TcpServer& server, const std::string& job, const std::string& text) {
  Run run;
  const Clock::time_point start = Clock::now();
  if (!qv::process::start_detached("./trawlex", {job, text, "0", "7", "0", "0", "1",
                                                 std::to_string(server.port()), "0", "0"})) {
    return run;
  }
  std::string bytes;
  char buffer[8192];
  while (ms_since(start) < 60000) {
    const qv::net::ServerEvent event = server.next_event(5);
    if (event.kind == qv::net::ServerEventKind::connect && run.link_ms < 0) {
      run.link_ms = ms_since(start);
    } else if (event.kind == qv::net::ServerEventKind::data) {
      bytes.append(buffer, server.receive(event.client, buffer, sizeof buffer));
      const size_t first_end = bytes.find("\x03\x07");
      if (run.info_ms < 0 && first_end != std::string::npos) {
        run.info_ms = ms_since(start);
        const std::string head = "INFO 1.0\x03" "7\x03" "0\x03" "0\x03";
        if (bytes.rfind(head, 0) == 0) run.info = bytes.substr(head.size(), first_end - head.size());
      }
      if (run.song_ms < 0 && first_end != std::string::npos &&
          bytes.find("\x03\x07", first_end + 2) != std::string::npos) {
        run.song_ms = ms_since(start);
      }
    } else if (event.kind == qv::net::ServerEventKind::disconnect) {
      break;
    }
  }
  return run;
}

std::u16string u16(const std::string& s) {
  return qv::text::utf8_to_utf16(s);
}


bool official(const Video& v) {
  return qv::agent::official_marker(u16(v.title)) == 1 && v.audio_kbps > 90;
}

// The sites the agent loads, in its registry's order.
constexpr const char* kLoadedSites[] = {"corvan", "lunbi", "osprel", "pelvar"};

bool passes_title_tests(const Video& v, const std::u16string& search) {
  // corvan builds its page addresses from the ids it lists, so no upload there lacks one.
  return (!v.no_link || v.site == "corvan") && qv::agent::keyword_filter(u16(v.title), search) == 1 &&
         qv::agent::similarity(u16(v.title), search) > 0.6f;
}

// The probes one resolution of the video costs.
int probes_of(const Video& v) {
  // corvan offers FLV, MP4 at 64 kb/s, MP4 at the upload's rate and a locked one: both MP4s are
  // examined (the first is never above 150 kb/s).
  return v.site == "corvan" ? 2 : 1;
}

// The top-result phase played through for the song as described above: its length in ms from
// the searches' start.
double phase_floor_ms(const Catalog& catalog, const Song& song, double probe_ms,
                      double first_pass_ms) {
  const std::string query = song.artist + " - " + song.title;
  const std::u16string search = u16(query);
  std::vector<std::vector<const Video*>> queues;
  for (const char* site : kLoadedSites) queues.push_back(qv::web::search(catalog, site, query));
  std::vector<size_t> next(queues.size(), 0);
  double elapsed = first_pass_ms;
  int best = 100000;
  size_t accepted = 0;
  bool official_found = false;
  for (;;) {
    for (size_t s = 0; s < queues.size(); ++s) {
      if (next[s] >= queues[s].size()) continue;
      const Video& v = *queues[s][next[s]++];
      if (!passes_title_tests(v, search)) continue;
      elapsed += probes_of(v) * probe_ms;
      if (v.not_media || v.seconds <= 120 || v.seconds >= 600) continue;
      if (song.seconds - v.seconds >= 30) continue;
      ++accepted;
      best = std::min(best, std::abs(v.seconds - song.seconds));
      if (official(v)) official_found = true;
    }
    elapsed += 50;
    if (qv::agent::top_phase_done(official_found, song.seconds > 0, best,
                                  static_cast<long>(elapsed), accepted)) {
      return elapsed;
    }
  }
}

const Video* right_video(const Catalog& catalog, size_t song) {
  for (const Video& v : catalog.videos) {
    if (v.song == song && v.right) return &v;
  }
  return nullptr;
}

// Why the rules chose another upload than the right one.
std::string reason(const Song& song, const Video* chosen, const Video& right) {
  if (!chosen) {
    const std::u16string search = u16(song.artist + " - " + song.title);
    const std::u16string title = qv::text::to_lower(u16(right.title));
    for (std::u16string_view keyword : qv::agent::kRejectKeywords) {
      if (title.find(keyword) != std::u16string::npos &&
          qv::text::to_lower(search).find(keyword) == std::u16string::npos) {
        return "no answer: the keyword filter refuses \"" +
               qv::text::utf16_to_utf8(std::u16string(keyword)) +
               "\" in the titles, and the music-site fallback found nothing in range";
      }
    }
    return "no answer: no upload passed the title tests and the probe, and the music-site "
           "fallback found none within 120 s of the length";
  }
  if (official(*chosen) && !official(right)) {
    return "an official video above 90 kb/s ends the top-result phase at once";
  }
  if (song.seconds <= 0) return "without a length, the upload nearest the mean length wins";
  const int chosen_off = std::abs(chosen->seconds - song.seconds);
  const int right_off = std::abs(right.seconds - song.seconds);
  if (chosen_off < right_off) return "the smallest length difference wins";
  if (chosen_off == right_off && chosen->audio_kbps > right.audio_kbps) {
    return "equal length differences go to the higher audio bitrate";
  }
  if (chosen_off <= 1) return "a length within 1 s ends the phase at once: the first such upload wins";
  return "the order of arrival decided";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: songjob_bench CATALOG [SONG_ID [TIMES]]\n");
    return 2;
  }
  const std::string only = argc > 2 ? argv[2] : "";
  const int times = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  Catalog catalog;
  std::string error;
  if (!qv::web::load_catalog(argv[1], catalog, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  qv::net::TcpServer server;
  if (!server.listen("127.0.0.1", 0)) return 1;

  std::vector<double> starts, loads, probes;
  for (int i = 0; i < 5; ++i) {
    const Run run = run_trawlex(server, "9", "x");
    starts.push_back(run.info_ms);
    loads.push_back(run.info_ms - run.link_ms);
  }
  const auto probe_once = [&probes] {
    qv::agent::ProbeFigures figures;
    const Clock::time_point start = Clock::now();
    qv::agent::probe_media(u"http://media.corvan.example/media/lt01v1co.mp4", u"", figures);
    probes.push_back(ms_since(start));
  };
  for (int i = 0; i < 5; ++i) probe_once();
  const double start_ms = median(starts), load_ms = median(loads);

  struct Done {
    size_t song;
    Run run;
  };
  std::vector<Done> done;
  for (size_t n = 0; n < catalog.songs.size() * times; ++n) {
    const size_t i = n % catalog.songs.size();
    if (!only.empty() ? catalog.songs[i].id != only : n >= catalog.songs.size()) continue;
    if (!right_video(catalog, i)) continue;
    const Song& song = catalog.songs[i];
    const std::string ms = song.seconds > 0 ? std::to_string(song.seconds * 1000) : "";
    const std::string text = song.artist + " - " + song.title + "\x01" + song.artist + "\x01" +
                             song.title + "\x01" + ms + "\x01" + (ms.empty() ? "0" : "1") +
                             "\x01\x01";
    done.push_back({i, run_trawlex(server, "3", text)});
  }
  for (int i = 0; i < 5; ++i) probe_once();
  const double probe_ms = median(probes);
  std::printf("agent start-up %.0f ms of which %.0f ms after its link; one probe %.0f ms (median "
              "of 5 before the songs and 5 after them, from %.0f to %.0f ms)\n\n",
              start_ms, load_ms, probe_ms, *std::min_element(probes.begin(), probes.end()),
              *std::max_element(probes.begin(), probes.end()));
  std::printf("%-5s %-40s %8s %8s %6s %8s  %s\n", "song", "artist - title", "floor", "INFO", "x",
              "SONG", "top result");

  std::vector<double> ratios, first_ratios;
  int songs = 0, right = 0;
  std::vector<std::string> wrong;
  for (const Done& d : done) {
    const Song& song = catalog.songs[d.song];
    const Video* labelled = right_video(catalog, d.song);
    const Run& run = d.run;
    const double started = run.link_ms >= 0 ? run.link_ms + load_ms : start_ms;
    const double floor = started + phase_floor_ms(catalog, song, probe_ms, 150);
    const double first_floor = started + phase_floor_ms(catalog, song, probe_ms, 100);
    const size_t line = run.info.find('\n');
    const std::string page =
        line == std::string::npos ? "" : run.info.substr(line + 1, run.info.find('\n', line + 1) - line - 1);
    const Video* chosen = page.empty() ? nullptr : qv::web::video_of_page(catalog, page);
    const bool is_right = chosen && chosen->upload == labelled->upload;
    ++songs;
    if (is_right) ++right;
    if (run.info_ms > 0) {
      ratios.push_back(run.info_ms / floor);
      first_ratios.push_back(run.info_ms / first_floor);
    }
    std::printf("%-5s %-40.40s %6.0fms %6.0fms %6.2f %6.0fms  %s %s\n", song.id.c_str(),
                (song.artist + " - " + song.title).c_str(), floor, run.info_ms,
                run.info_ms / floor, run.song_ms, chosen ? chosen->id.c_str() : "-",
                is_right ? "right" : "WRONG");
    if (!is_right) {
      wrong.push_back(song.id + " " + song.artist + " - " + song.title + ": " +
                      (chosen ? chosen->id : std::string("nothing")) + " instead of " +
                      labelled->id + "; " + reason(song, chosen, *labelled));
    }
  }
  const double median_ratio = median(ratios);
  std::printf("\nright top result: %d of %d songs (%.0f%%); goal 100%%\n", right, songs,
              songs ? 100.0 * right / songs : 0.0);
  for (const std::string& w : wrong) std::printf("  %s\n", w.c_str());
  std::printf("against the floor with the first pass at 100 ms: median %.2fx\n",
              median(first_ratios));
  std::printf("time to INFO 1.0 against its floor: median %.2fx; goal: 1.0x at most -> %s\n",
              median_ratio, median_ratio <= 1.0 ? "met" : "NOT met");
  return 0;
}
