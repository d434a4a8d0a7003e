// The song jobs and the playlist import of the staged trawlex against the sandbox web, run in a
// data folder of their own: the top result is the catalog's right video, the versions follow,
// and nothing the agent started outlives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "testworld/web/page_address.h"
#include "platform/process/process.h"
#include "tests/agent/link_listener.h"
#include "tests/agent/staged_trawlex.h"
#include "tests/agent/staged_data_folder.h"
#include "tests/support/sandbox_web.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// Every trawlex run uses the staged tree through the data folder that is built from it.
const fs::path kStage = QUAVERLY_STAGE_DIR;

using test::processes_in;

// The decoded answer of one trawlex run.
struct Answers {
  std::string info;  // payload
  std::string song;  // payload; empty when none came
  // The time from just before the launch to the first data on the link connection.
  std::chrono::milliseconds info_after{0};
};

class TrawlexSongTest : public ::testing::Test {
 protected:
  // Runs ./trawlex from the data folder and reads its output until it ends, expecting exit code 0.
  // It then expects no leftover processes and exactly one link connection. On any other connection
  // count it returns empty Answers after a failure.
  Answers run(const std::string& job, const std::string& text) {
    test::LinkListener listener;
    process::PipedProcess child;
    const Clock::time_point start = Clock::now();
    const test::Command command = test::command_in(
        data.path().string(), "./trawlex", test::trawlex_args(job, text, 7, listener.port()));
    EXPECT_TRUE(child.start(command.program, command.args));
    std::string line;
    while (child.read_line(line)) {
    }
    EXPECT_EQ(child.wait(), 0);
    // The agent is gone; so must be every converter it started and every thread it ran.
    EXPECT_TRUE(processes_in(data.path()).empty());
    const auto connections = listener.finish();
    Answers answers;
    if (connections.size() != 1) {
      ADD_FAILURE() << connections.size() << " connections";
      return answers;
    }
    const test::LinkAnswer answer = test::read_link_answer(connections[0].bytes, 7);
    answers.info = answer.info;
    answers.song = answer.song;
    // info_after is measured from the moment taken before start, so it includes the process
    // launch.
    answers.info_after = std::chrono::duration_cast<std::chrono::milliseconds>(
        connections[0].first_data - start);
    return answers;
  }

  // The catalog video the answer's page names.
  const web::Video* top_video(const std::string& info) {
    // info's first line is the media address and its second is the page. For "m\np\n" the page is
    // "p". With no newline there is no page, so the result is nullptr.
    const size_t first = info.find('\n');
    if (first == std::string::npos) return nullptr;
    const std::string page = info.substr(first + 1, info.find('\n', first + 1) - first - 1);
    return web::video_of_page(web.catalog(), page);
  }

  static std::string song_text(const std::string& artist, const std::string& title,
                               const std::string& ms) {
    // Joins the fields with \x01: the "artist - title" line, the artist, the title and the length
    // in ms. Then comes "1" when a length is given and "0" when it is empty, then two more \x01.
    // For example ("A","B","5") gives "A - B\x01A\x01B\x015\x011\x01\x01".
    return artist + " - " + title + "\x01" + artist + "\x01" + title + "\x01" + ms + "\x01" +
           (ms.empty() ? "0" : "1") + "\x01\x01";
  }

  test::SandboxWeb web;
  test::StagedDataFolder data{kStage, "qv-data"};
};

size_t count(const std::string& text, char c) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

TEST_F(TrawlexSongTest, JobThreeAnswersTheRightVideoThenTheVersions) {
  const Answers a = run("3", song_text("Marlo Fenn", "Tidewater", "238000"));
  const web::Video* top = top_video(a.info);
  ASSERT_NE(top, nullptr) << a.info;
  EXPECT_TRUE(top->right) << top->id;
  // Two newlines: one ends the media line, one ends the page line.
  EXPECT_EQ(count(a.info, '\n'), 2u);
  // The versions: a head of three fields, then one per version, every one ended by code 1.
  ASSERT_EQ(a.song.rfind("marlo fenn  tidewater\x01Marlo Fenn\x01Tidewater\x01", 0), 0u) << a.song;
  EXPECT_EQ(a.song.back(), '\x01');
  // The three head fields each end with \x01, so whatever is left counts the versions.
  const size_t versions = count(a.song, '\x01') - 3;
  EXPECT_GE(versions, 2u);
  // Each version carries exactly two \x02 separators.
  EXPECT_EQ(count(a.song, '\x02'), 2 * versions);
}

TEST_F(TrawlexSongTest, JobSevenAnswersLikeThreeAndAnUnknownLengthStillFindsTheRightVideo) {
  // An empty length makes song_text send the "0" flag.
  const Answers a = run("7", song_text("Edda Lund", "Frostglass", ""));
  const web::Video* top = top_video(a.info);
  ASSERT_NE(top, nullptr) << a.info;
  EXPECT_TRUE(top->right) << top->id;
  EXPECT_FALSE(a.song.empty());
}

TEST_F(TrawlexSongTest, JobTwoAnswersTheSelectionListing) {
  const Answers a = run("2", song_text("Calla Wynn", "Northbound", "211000"));
  ASSERT_EQ(a.info.rfind("<h1>http://", 0), 0u) << a.info;
  EXPECT_NE(a.info.find("</h1><br>"), std::string::npos);
  EXPECT_NE(a.info.find("Duration:  "), std::string::npos);
  EXPECT_NE(a.info.find("\n percent: "), std::string::npos);
  // The listing must end with exactly "<br><br>\n", which is the last 9 characters.
  EXPECT_EQ(a.info.substr(a.info.size() - 9), "<br><br>\n");
  // The page address lies between "<h1>" (4 characters) and "</h1>".
  const std::string page = a.info.substr(4, a.info.find("</h1>") - 4);
  const web::Video* first = web::video_of_page(web.catalog(), page);
  ASSERT_NE(first, nullptr) << page;
  EXPECT_TRUE(first->right);
}

TEST_F(TrawlexSongTest, JobFiveAnswersAtOnceAndTakesItsVersionsFromTheMusicSite) {
  const Answers a = run("5", "http://www.pelvar.example/video/lt01v1pe\x01The Lanterns\x01"
                             "Paper Moon Parade\x01" "232000\x01" "1");
  EXPECT_EQ(a.info.substr(a.info.find('\n') + 1), "http://www.pelvar.example/video/lt01v1pe\n");
  // Job 5 must send its info within 3 seconds of launch, before the versions are gathered.
  EXPECT_LT(a.info_after, std::chrono::milliseconds(3000));
  // The versions come from the Last.fm page's corvan uploads.
  ASSERT_FALSE(a.song.empty());
  EXPECT_EQ(a.song.rfind("the lanterns  paper moon parade\x01The Lanterns\x01Paper Moon Parade\x01", 0), 0u);
  EXPECT_NE(a.song.find("http://www.corvan.example/watch?v="), std::string::npos) << a.song;
}

TEST_F(TrawlexSongTest, JobTwentyReadsPlaylistsAndSongListPages) {
  const struct {
    const char* url;
    const char* holds;
  } cases[] = {
      {"http://www.corvan.example/playlist?list=PLtrio", "{\"name\":\"Velvet%20Static\",\"artist\":\"Marla%20Quint\"}"},
      {"http://www.mixtape.example/charts/PLtrio.html", "{\"name\":\"Wild%20Atlantic\",\"artist\":\"Orla%20Finn\"}"},
      {"http://www.mixtape.example/tapes/PLtrio.html", "{\"name\":\"Barking%20at%20the%20Moon\",\"artist\":\"Halcyon%20Dogs\"}"},
      {"http://www.mixtape.example/clips/PLtrio.html", "{\"name\":\"Velvet%20Static\",\"artist\":\"Marla%20Quint\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const Answers a = run("20", c.url);
    EXPECT_EQ(a.info.rfind("{\"track\":[", 0), 0u) << a.info;
    EXPECT_NE(a.info.find(c.holds), std::string::npos) << a.info;
    // Four braces: the one opening the list object plus one per entry, so each list holds three
    // tracks.
    EXPECT_EQ(count(a.info, '{'), 4u) << a.info;
    EXPECT_TRUE(a.song.empty());
  }
  // An empty playlist still gives a well-formed, empty track list.
  EXPECT_EQ(run("20", "http://www.corvan.example/playlist?list=PLempty").info, "{\"track\":[]}");
}

}  // namespace
}  // namespace qv
