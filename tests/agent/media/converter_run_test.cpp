// Reading the media inspector's report: programs standing in for the converter print, stay
// silent, or hang, and the reader keeps to its rules and its time limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "agent/media/converter_run.h"

namespace qv::agent {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class ConverterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-converter-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A converter made of a shell script; its arguments are written to args.txt.
  ConverterProgram script(const std::string& body, std::chrono::milliseconds limit =
                                                       std::chrono::milliseconds(3000)) {
    const fs::path path = folder_ / "converter";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (folder_ / "args.txt").string()
                        << "'\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return {path.string(), limit};
  }

  std::string file(const std::string& name) const {
    std::ifstream in(folder_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The process ids the script wrote to pids.txt.
  std::vector<int> pids() const {
    std::istringstream in(file("pids.txt"));
    std::vector<int> ids;
    for (int id; in >> id;) ids.push_back(id);
    return ids;
  }

  fs::path folder_;
};

// Running or stopped, not ended (an ended grandchild may wait as a zombie for whoever
// inherited it).
bool alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] != 'Z';
}

bool gone(int pid) {
  for (int i = 0; i < 100; ++i) {
    if (!alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(ConverterRunTest, CollectsEveryLineFromTheCodePageAndPassesTheAddress) {
  const ConverterProgram program =
      script("printf 'Input #0\\n\\n  Duration: 00:03:45.20, start\\n  Audio: caf\\351\\n'");
  EXPECT_EQ(run_converter(u"http://m.example/a b.mp4", program),
            u"Input #0\n  Duration: 00:03:45.20, start\n  Audio: caf\u00e9\n");
  EXPECT_EQ(file("args.txt"), "-i\nhttp://m.example/a b.mp4\n");
}

TEST_F(ConverterRunTest, ReadingStopsOnceNoMoreOutputWaits) {
  // The second line comes long after the first: the report is what had arrived.
  const ConverterProgram program = script("echo first; sleep 1; echo second");
  EXPECT_EQ(run_converter(u"x", program), u"first\n");
}

TEST_F(ConverterRunTest, SilentOrMissingProgramsGiveAnEmptyReport) {
  EXPECT_EQ(run_converter(u"x", script("exit 3")), u"");
  EXPECT_EQ(run_converter(u"x", script("echo; echo; exit 0")), u"");
  EXPECT_EQ(run_converter(u"x", {(folder_ / "absent").string(), std::chrono::milliseconds(1000)}),
            u"");
}

TEST_F(ConverterRunTest, AHangingConverterIsEndedAtTheLimitWithWhatItStarted) {
  const ConverterProgram program =
      script("sleep 60 & echo $$ $! > '" + (folder_ / "pids.txt").string() + "'; wait",
             std::chrono::milliseconds(500));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(run_converter(u"x", program), u"");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  const std::vector<int> ids = pids();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(gone(ids[0])) << "the converter";
  EXPECT_TRUE(gone(ids[1])) << "what it started";
}

TEST_F(ConverterRunTest, AConverterThatHangsAfterItsReportIsEndedToo) {
  const ConverterProgram program = script(
      "echo $$ > '" + (folder_ / "pids.txt").string() + "'; echo '  Duration: 00:04:00.00,'; sleep 60");
  EXPECT_EQ(run_converter(u"x", program), u"  Duration: 00:04:00.00,\n");
  const std::vector<int> ids = pids();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_TRUE(gone(ids[0]));
}

TEST_F(ConverterRunTest, AConverterThatNeverStopsTalkingIsCutOffAtTheLimit) {
  const ConverterProgram program =
      script("while true; do echo line; done", std::chrono::milliseconds(500));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(run_converter(u"x", program), u"");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ConverterRunTest, OutputThatIsNoInspectorsReportIsDroppedWithoutWaitingForTheLimit) {
  // An endless line, and endless lines faster than the reader's pauses: neither is held whole,
  // and neither waits for the time limit.
  for (const char* body : {"tr -d '\\n' < /dev/zero", "yes Duration: 00:04:00.00,"}) {
    SCOPED_TRACE(body);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(run_converter(u"x", script(body, std::chrono::milliseconds(60000))), u"");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  }
}

}  // namespace
}  // namespace qv::agent
