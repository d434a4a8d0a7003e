// site-search against the sandbox web: the options picked in each site's window reach the
// sandbox in the search's address, and the sandbox's hits are printed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"
#include "tests/testworld/site_search/site_search_run.h"
#include "tests/plugins/window/virtual_display.h"

namespace qv::site_search::testing {
namespace {

using process::PipedProcess;

constexpr char kSandbox[] = QUAVERLY_STAGE_DIR "/sandbox-web";
const std::string kRoutePrefix = "QUAVERLY_CONNECT_TO=";

// The staged sandbox web on a free port; its request log is read as it comes.
class SandboxWeb {
 public:
  SandboxWeb() {
    // Its first start makes media files (standard error) before it prints its route.
    if (!web_.start(kSandbox, {"--port", "0"})) return;
    std::string line;
    if (web_.line_ready(100000) && web_.read_line(line) && line.rfind(kRoutePrefix, 0) == 0) {
      route_ = line;
    }
    reader_ = std::thread([this] {
      for (std::string entry; web_.read_line(entry);) {
        std::lock_guard lock(mutex_);
        log_.push_back(entry);
      }
    });
  }
  ~SandboxWeb() {
    if (web_.pid() > 0) kill(web_.pid(), SIGTERM);
    if (reader_.joinable()) reader_.join();
    web_.wait();
  }
  const std::string& route() const { return route_; }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  PipedProcess web_;
  std::string route_;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::thread reader_;
};

struct SandboxCase {
  const char* plugin;
  const char* title;
  std::vector<std::string> keys;  // after the text, ending with Return
  std::string logged;             // a request log line holds this
};

void PrintTo(const SandboxCase& c, std::ostream* os) {
  *os << c.plugin;
}

void search_through_the_window(const SandboxCase& c) {
  ASSERT_TRUE(qv::testing::use_virtual_display());
  SandboxWeb web;
  ASSERT_FALSE(web.route().empty()) << "the sandbox web did not start";
  SiteSearch run;
  run.start({std::string(QUAVERLY_STAGE_DIR) + "/plugins/" + c.plugin + ".so"},
            {web.route(), "LANG=C.UTF-8"});
  ASSERT_FALSE(shown_window(c.title).empty()) << "no window";
  xdotool({"type", "--delay", "20", "dexter vail"});
  std::vector<std::string> keys = {"key", "--delay", "50"};
  keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  xdotool(keys);
  EXPECT_EQ(run.finish(), 0) << run.all();
  EXPECT_NE(run.all().find("Dexter Vail - Highway 9"), std::string::npos) << run.all();
  const std::vector<std::string> log = web.log();
  const bool logged = std::any_of(log.begin(), log.end(), [&](const std::string& line) {
    return line.find(c.logged) != std::string::npos;
  });
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  EXPECT_TRUE(logged) << "no request with " << c.logged << " in\n" << all;
}

class SandboxSearchTest : public ::testing::TestWithParam<SandboxCase> {};

TEST_P(SandboxSearchTest, TheWindowsOptionsReachTheSandbox) {
  search_through_the_window(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SandboxSearchTest,
    ::testing::Values(
        // Sort "10", channel "Autos & Verkehr".
        SandboxCase{"tarvik",
                    "Reelhound - Tarvik",
                    {"Tab", "Down", "Down", "Tab", "Down", "Down", "Return"},
                    "GET www.tarvik.example /news.php?"},
        // Sort "meistgesehen", in the path.
        SandboxCase{"wrenlo",
                    "Reelhound - Tarvik",
                    {"Tab", "Down", "Down", "Return"},
                    "GET www.wrenlo.example /suche/dexter+vail/uservideos/meistgesehen/1/"},
        // The filter box on with the standard sort: the standard address with filter 1.
        SandboxCase{"osprel",
                    "Reelhound - Osprel",
                    {"Tab", "Tab", "Tab", "space", "Return"},
                    "GET www.osprel.example /tags/dexter vail/page-1/"},
        SandboxCase{"kestane",
                    "Reelhound - KESTANE",
                    {"Tab", "Down", "Return"},
                    "GET www.kestane.example /search?"}),
    [](const auto& info) { return std::string(info.param.plugin); });

// The options themselves in the address the sandbox was asked for: tarvik's channel and order,
// kestane's sort, osprel's filter, sort and category addresses.
class SandboxOptionsTest : public ::testing::TestWithParam<SandboxCase> {};

TEST_P(SandboxOptionsTest, TheChosenOptionsAreInTheAddress) {
  search_through_the_window(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Sites, SandboxOptionsTest,
    ::testing::Values(
        SandboxCase{"tarvik",
                    "Reelhound - Tarvik",
                    {"Tab", "Down", "Down", "Tab", "Down", "Down", "Return"},
                    "searchWord=dexter+vail&searchChannelID=2&searchChannel=Autos+%26+Verkehr"
                    "&searchOrder=10"},
        SandboxCase{"kestane",
                    "Reelhound - KESTANE",
                    {"Tab", "Down", "Down", "Return"},
                    "&sortBy=create&s=search"},
        // The filter box on with the standard sort and all categories.
        SandboxCase{"osprel",
                    "Reelhound - Osprel",
                    {"Tab", "Tab", "Tab", "space", "Return"},
                    "/tags/dexter vail/page-1/?filters=1=1"},
        // Sort "most_popular" with all categories.
        SandboxCase{"osprel",
                    "Reelhound - Osprel",
                    {"Tab", "Down", "Down", "Return"},
                    "/f/tags/dexter vail/most_popular/page-1/"},
        // Sort "newest" in the category "music_and_dance".
        SandboxCase{"osprel",
                    "Reelhound - Osprel",
                    {"Tab", "Down", "Down", "Down", "Tab", "End", "Up", "Up", "Return"},
                    "/tags/music_and_dance/dexter vail/newest/page-1/"}),
    [](const auto& info) { return std::string(info.param.plugin) + std::to_string(info.index); });

}  // namespace
}  // namespace qv::site_search::testing
