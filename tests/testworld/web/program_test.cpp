// The staged sandbox-web program: first line, request log, clean stop on SIGTERM and SIGINT;
// the media cache across starts; --prepare-media.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "testworld/web/catalog.h"
#include "testworld/web/media/catalog_media.h"
#include "platform/process/process.h"
#include "tests/testworld/web/media/media_fixture.h"
#include "tests/testworld/web/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::web::TempDir;

// Wait in milliseconds for any line after the first: the request log line, and the check that a
// refused start prints nothing.
constexpr int kWaitMs = 10000;
// The first start on an empty cache makes the building blocks before its first line.
constexpr int kFirstLineWaitMs = 100000;
// Every first line the program prints must start with this; the port is the number after it, and
// both the test and start parse it by dropping exactly these characters.
const std::string kPrefix = "QUAVERLY_CONNECT_TO=::127.0.0.1:";

// line_ready is asked first, so read_line only runs once a line is waiting; a timeout or a failed
// read both give false.
bool next_line(qv::process::PipedProcess& p, std::string& line, int wait_ms = kWaitMs) {
  return p.line_ready(wait_ms) && p.read_line(line);
}

// A cache for the program runs of this test program that use the shipped catalog.
const std::string& shipped_catalog_cache() {
  // Function-local static: one folder for the whole test program, so each later start with the
  // shipped catalog finds the blocks the first start made instead of building them again.
  static TempDir dir;
  return dir.path();
}

// Starts the program and reads its first line; the port it serves on, or 0.
int start(qv::process::PipedProcess& web, const std::vector<std::string>& args) {
  // A process that cannot be started gives 0, which callers catch with their port > 0 check.
  if (!web.start(QUAVERLY_STAGE_DIR "/sandbox-web", args)) return 0;
  std::string line;
  // rfind(kPrefix, 0) only matches at position 0, so it is a starts-with test; no line within
  // kFirstLineWaitMs, or a line of another shape, is recorded as a failure with the text read.
  if (!next_line(web, line, kFirstLineWaitMs) || line.rfind(kPrefix, 0) != 0) {
    ADD_FAILURE() << line;
    return 0;
  }
  // For a first line of kPrefix followed by "41234", the remainder is "41234" and the port is
  // 41234.
  return std::stoi(line.substr(kPrefix.size()));
}

// Sends SIGTERM, reads standard output to its end so every remaining line is consumed, then gives
// the exit status from wait.
int stop(qv::process::PipedProcess& web) {
  kill(web.pid(), SIGTERM);
  std::string line;
  while (web.read_line(line)) {
  }
  return web.wait();
}

TEST(SandboxWebProgram, PrintsItsRouteLogsRequestsAndStopsOnSignals) {
  // A fresh process for each signal, so both SIGTERM and SIGINT are checked from a clean start.
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    qv::process::PipedProcess web;
    // Port 0 lets the program pick its own port, which the test only learns from the first line.
    ASSERT_TRUE(web.start(QUAVERLY_STAGE_DIR "/sandbox-web",
                          {"--port", "0", "--media-cache", shipped_catalog_cache()}));
    std::string line;
    ASSERT_TRUE(next_line(web, line, kFirstLineWaitMs));
    ASSERT_EQ(line.rfind(kPrefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(kPrefix.size()));
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    // The Host header selects the site; the log line then repeats method, host, target and status
    // in that order.
    auto res = client.Get("/results?q=lanterns&page=1", {{"Host", "www.corvan.example"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("|The Lanterns - "), std::string::npos);
    ASSERT_TRUE(next_line(web, line));
    EXPECT_EQ(line, "GET www.corvan.example /results?q=lanterns&page=1 200");

    // kill returns 0 when the signal was delivered.
    ASSERT_EQ(kill(web.pid(), sig), 0);
    while (web.read_line(line)) {
    }
    // Exit status 0 is what counts as a clean stop for either signal.
    EXPECT_EQ(web.wait(), 0);
  }
}

TEST(SandboxWebProgram, RefusesAMissingCatalogAndBadArguments) {
  // Each set must end the program with no first line and a nonzero status: a missing catalog file,
  // --port with no value or a non-numeric one, an unknown option, an empty cache path, and
  // --media-cache with no path after it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--catalog", "/nonexistent/catalog.txt"},
        std::vector<std::string>{"--port"}, std::vector<std::string>{"--port", "x"},
        std::vector<std::string>{"--colour", "red"},
        std::vector<std::string>{"--media-cache", ""},
        std::vector<std::string>{"--prepare-media", "--media-cache"}}) {
    qv::process::PipedProcess web;
    ASSERT_TRUE(web.start(QUAVERLY_STAGE_DIR "/sandbox-web", args));
    std::string line;
    // Nothing ready within kWaitMs counts as having printed nothing; any line read is shown in the
    // failure.
    EXPECT_FALSE(web.line_ready(kWaitMs) && web.read_line(line)) << line;
    EXPECT_NE(web.wait(), 0);
  }
}

// Name and inode of every file in the folder: a file made again would have a new inode.
std::map<std::string, ino_t> snapshot(const std::string& dir) {
  std::map<std::string, ino_t> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // st starts zeroed, so an entry that stat cannot read is stored with inode 0.
    struct stat st {};
    stat(entry.path().c_str(), &st);
    // Keyed by file name, so two snapshots compare equal only when the same names keep the same
    // inodes.
    files[entry.path().filename().string()] = st.st_ino;
  }
  return files;
}

TEST(SandboxWebProgram, MakesTheBlocksBeforeItsFirstLineAndReusesTheCacheOnTheNextStart) {
  TempDir dir;
  const std::string catalog = dir / "catalog.txt";
  std::ofstream(catalog) << qv::web::media_catalog_text();
  const std::string cache = dir / "cache";
  const std::vector<std::string> args = {"--catalog", catalog, "--media-cache", cache};

  qv::process::PipedProcess first;
  const int port = start(first, args);
  ASSERT_GT(port, 0);
  // Three audio formats and both containers' video.
  EXPECT_EQ(snapshot(cache).size(), 5u);
  httplib::Client client("127.0.0.1", port);
  // The HEAD below makes the mp4 in the cache on demand, so the read may take far longer than a
  // page request.
  client.set_read_timeout(60, 0);
  auto res = client.Head("/media/pbv1co.mp4", {{"Host", "media.corvan.example"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(stop(first), 0);
  const auto before = snapshot(cache);
  // Six files: the five blocks made before the first line plus the mp4 made for the HEAD.
  EXPECT_EQ(before.size(), 6u);

  qv::process::PipedProcess second;
  const int again = start(second, args);
  ASSERT_GT(again, 0);
  httplib::Client client2("127.0.0.1", again);
  auto res2 = client2.Head("/media/pbv1co.mp4", {{"Host", "media.corvan.example"}});
  ASSERT_TRUE(res2);
  EXPECT_EQ(res2->status, 200);
  // The second start serves the mp4 from the cache, so its length must match the first answer's.
  EXPECT_EQ(res2->get_header_value("Content-Length"), res->get_header_value("Content-Length"));
  EXPECT_EQ(stop(second), 0);
  // Equal maps mean no file was added, removed or written anew with a new inode.
  EXPECT_EQ(snapshot(cache), before);
}

TEST(SandboxWebProgram, PrepareMediaMakesEveryFileAndEndsWithoutServing) {
  TempDir dir;
  const std::string catalog = dir / "catalog.txt";
  std::ofstream(catalog) << qv::web::media_catalog_text();
  const std::string cache = dir / "cache";
  qv::process::PipedProcess web;
  ASSERT_TRUE(web.start(QUAVERLY_STAGE_DIR "/sandbox-web",
                        {"--catalog", catalog, "--media-cache", cache, "--prepare-media"}));
  std::string line;
  // With --prepare-media the program never prints its port line.
  EXPECT_FALSE(web.read_line(line)) << line;  // nothing on standard output
  EXPECT_EQ(web.wait(), 0);

  qv::web::Catalog c;
  std::string error;
  ASSERT_TRUE(qv::web::parse_catalog(qv::web::media_catalog_text(), c, error)) << error;
  const auto files = snapshot(cache);
  for (const auto& f : qv::web::media::catalog_files(c)) {
    EXPECT_EQ(files.count(qv::web::media::file_name(f)), 1u) << qv::web::media::file_name(f);
  }
  EXPECT_EQ(files.count("r1-thumb.jpg"), 1u);
  // Every catalog media file, the five blocks and the one thumbnail; any extra file makes the
  // count differ.
  EXPECT_EQ(files.size(), qv::web::media::catalog_files(c).size() + 5 + 1);
}

}  // namespace
