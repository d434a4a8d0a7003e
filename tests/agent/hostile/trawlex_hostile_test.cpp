// Every job of the staged trawlex against the hostile sandbox web: each ends with its answer
// (empty where the sites gave nothing usable) and exits within its bound, and nothing it
// started (converters, their ffprobe) outlives it.
//
// What bounds each job:
//   - job 1 and the URL part of job 5: two resolution attempts, each the plug-in's page
//     downloads (a failed one: its body past the largest body, 2 MB, or its reads' waiting
//     past two stall times, 120 s; a silent site: the stall time, 60 s) plus one converter
//     run per media entry, each at most 20 s;
//   - jobs 6 and 10: the title collection's 8 s (the searches run in their own threads);
//   - song jobs 2, 3, 7 (and 5's fallback): the top-result phase's 10 s, plus the time of the
//     resolutions and probes begun in its last pass, plus the music-site scraper's page and the
//     probes of its items, plus the version phase's 10 s and its last pass;
//   - job 20: the feed and the page, each a download as above;
//   - any other job: at once.
// The cases here keep to behaviours that cost seconds, not stall times; those that cost stall
// times run only when QUAVERLY_HOSTILE_LONG is set.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "platform/process/process.h"
#include "tests/agent/hostile/hostile_sandbox.h"
#include "tests/agent/link_listener.h"
#include "tests/agent/staged_trawlex.h"
#include "tests/agent/staged_data_folder.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
const fs::path kStage = QUAVERLY_STAGE_DIR;

using test::processes_in;

struct JobCase {
  const char* name;
  const char* job;
  std::string text;
  std::chrono::seconds bound;
  // What the INFO 1.0 payload must be like: "" empty, "*" anything, "{" a JSON track list,
  // " " the unknown job's single space, "<" a listing, "\n" a media and page pair (or empty).
  const char* answer;
  bool long_case = false;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

std::string song_text(const std::string& search, const std::string& artist,
                      const std::string& title, const std::string& ms) {
  return search + "\x01" + artist + "\x01" + title + "\x01" + ms + "\x01" + (ms.empty() ? "0" : "1") +
         "\x01\x01";
}

std::string pelvar(const std::string& behaviour) {
  return "http://www.pelvar.example/video/lt01v1pe.html?hostile-" + behaviour;
}

class TrawlexHostileTest : public ::testing::TestWithParam<JobCase> {
 protected:
  void SetUp() override {
    if (GetParam().long_case && !getenv("QUAVERLY_HOSTILE_LONG")) {
      GTEST_SKIP() << "costs stall times; set QUAVERLY_HOSTILE_LONG to run it";
    }
    ASSERT_TRUE(web.ok());
  }

  test::HostileSandbox web;
  test::StagedDataFolder data{kStage, "qv-hostile"};
};

TEST_P(TrawlexHostileTest, EndsWithItsAnswerWithinItsBound) {
  const JobCase& c = GetParam();
  test::LinkListener listener;
  process::PipedProcess child;
  const Clock::time_point start = Clock::now();
  const test::Command command = test::command_in(
      data.path().string(), "./trawlex", test::trawlex_args(c.job, c.text, 7, listener.port()));
  ASSERT_TRUE(child.start(command.program, command.args, {},
                          {.merge_stderr = true, .own_group = true}));
  // Its output (a fault report, sanitizer reports) until it ends; past the bound and a grace
  // it is ended, and that fails the test.
  const Clock::time_point give_up = start + c.bound + 30s;
  std::string output;
  bool overran = false;
  for (std::string line;;) {
    if (Clock::now() > give_up) {
      overran = true;
      child.terminate();
      break;
    }
    if (!child.line_ready(200)) continue;
    if (!child.read_line(line)) break;
    output += line + "\n";
  }
  const int code = child.wait();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::printf("[ measured ] %s: job %s took %.1f s (bound %lld s)\n", c.name, c.job,
              took.count() / 1000.0, static_cast<long long>(c.bound.count()));
  EXPECT_FALSE(overran) << "still running after " << took.count() << " ms";
  EXPECT_EQ(code, 0) << output;
  EXPECT_LE(took, c.bound);
  EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
  EXPECT_EQ(output.find("program error"), std::string::npos) << output;
  // Nothing it started is left: no converter, no ffprobe.
  EXPECT_TRUE(processes_in(data.path()).empty());

  const auto connections = listener.finish();
  ASSERT_EQ(connections.size(), 1u);
  const std::string& bytes = connections[0].bytes;
  const std::string head = std::string("INFO 1.0\x03") + "7\x03" "0\x03" "0\x03";
  ASSERT_EQ(bytes.rfind(head, 0), 0u) << bytes;
  const size_t end = bytes.find("\x03\x07");
  ASSERT_NE(end, std::string::npos) << bytes;
  const std::string answer = bytes.substr(head.size(), end - head.size());
  const std::string expected = c.answer;
  if (expected.empty()) {
    EXPECT_EQ(answer, "");
  } else if (expected == " ") {
    EXPECT_EQ(answer, " ");
  } else if (expected == "{") {
    EXPECT_TRUE(answer.empty() || (answer.rfind("{\"track\":[", 0) == 0 &&
                                   answer.substr(answer.size() - 2) == "]}"))
        << answer;
  } else if (expected == "<") {
    EXPECT_TRUE(answer.empty() || answer.rfind("<tracks>", 0) == 0) << answer;
  } else if (expected == "\n") {
    EXPECT_TRUE(answer.empty() || std::count(answer.begin(), answer.end(), '\n') == 2) << answer;
  }
  // A SONG 1.0 message, when one came, is whole.
  const std::string rest = bytes.substr(end + 2);
  if (!rest.empty()) {
    EXPECT_EQ(rest.rfind(std::string("SONG 1.0\x03") + "7\x03", 0), 0u) << rest;
    EXPECT_EQ(rest.substr(rest.size() - 2), "\x03\x07");
  }
}

const JobCase kCases[] = {
    // Job 1 on a page that misbehaves: nothing resolves.
    {"ResolveGarbage", "1", pelvar("garbage"), 15s, ""},
    {"ResolveBadUtf8", "1", pelvar("bad-utf8"), 15s, "\n"},
    {"ResolveOpenMarkers", "1", pelvar("open-markers"), 15s, ""},
    {"ResolveWrongLength", "1", pelvar("wrong-length"), 15s, ""},
    {"ResolveShortLength", "1", pelvar("short-length"), 15s, "\n"},
    {"ResolveRedirectLoop", "1", pelvar("redirect-loop"), 15s, ""},
    {"ResolveEndlessPage", "1", pelvar("endless"), 90s, ""},
    {"ResolveHugePage", "1", pelvar("huge"), 90s, ""},
    // Job 1 on a page whose media is no media, or never ends (two attempts, 20 s each).
    {"ResolveNotMedia", "1", "http://www.pelvar.example/video/hostile-not-mediav1pe", 15s, ""},
    {"ResolveEndlessMedia", "1", "http://www.pelvar.example/video/hostile-endless-mediav1pe", 60s,
     ""},
    // The title jobs: the sites as they answer by default, and every search page endless.
    {"TitlesXml", "6", "The Lanterns Paper Moon Parade", 15s, "<"},
    {"TitlesJsonFromEndlessPages", "10", "hostile-endless The Lanterns Paper Moon Parade", 15s,
     "{"},
    // The song jobs.
    {"SongSelectionFromGarbage", "2",
     song_text("hostile-garbage The Lanterns - Paper Moon Parade", "The Lanterns",
               "Paper Moon Parade", "232000"),
     90s, "*"},
    {"SongOnTheHostileSites", "3",
     song_text("The Lanterns - Cold Harbour", "The Lanterns", "Cold Harbour", "257000"), 90s,
     "\n"},
    {"UrlThenSongFromBadPages", "5",
     pelvar("bad-utf8") + "\x01The Lanterns\x01Paper Moon Parade\x01" "232000\x01" "1", 90s, "\n"},
    {"SongWhoseMediaAreNoMedia", "7",
     song_text("The Static Hum - Hollow Signal", "The Static Hum", "Hollow Signal", ""), 90s,
     ""},
    // The playlist import: the corvan feed as it comes by default, and pages that misbehave.
    {"PlaylistFromTheFeed", "20", "http://www.corvan.example/playlist?list=PLtrio", 60s, "{"},
    {"PlaylistFromGarbage", "20", "http://www.mixtape.example/charts/PLtrio.html?hostile-garbage",
     30s, "{"},
    {"PlaylistFromAnEndlessPage", "20",
     "http://www.mixtape.example/charts/PLtrio.html?hostile-endless", 60s, "{"},
    {"PlaylistFromOpenMarkers", "20", "http://www.mixtape.example/tapes/PLtrio.html", 30s, "{"},
    {"UnknownJob", "42", "anything", 5s, " "},
    // Stall times.
    {"ResolveSilentPage", "1", pelvar("silent"), 150s, "", true},
    {"ResolveTricklingPage", "1", pelvar("trickle"), 270s, "", true},
    {"PlaylistFromATricklingPage", "20",
     "http://www.mixtape.example/charts/PLtrio.html?hostile-trickle", 150s, "{", true},
    {"SongWhoseMediaNeverEnd", "3",
     song_text("The Static Hum - Endless Broadcast", "The Static Hum", "Endless Broadcast",
               "210000"),
     300s, "", true},
};

INSTANTIATE_TEST_SUITE_P(Jobs, TrawlexHostileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
