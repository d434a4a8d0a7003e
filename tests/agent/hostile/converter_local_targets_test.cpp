// The staged converter against the forging site's local targets: no address, playlist or
// redirect a site names makes it (or the ffprobe behind it) open the canary file or reach the
// canary server, and none of them gives a report. The sandbox's real media, routed by the host
// map, still gives one through the converter's own proxy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "outside/web/hostile/local_targets.h"
#include "platform/address/outside_address.h"
#include "tests/agent/hostile/hostile_sandbox.h"
#include "tests/agent/hostile/system_call_trace.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using web::hostile::LocalTarget;

const std::string kConverter = std::string(QUAVERLY_STAGE_DIR) + "/plugins/converter";

class ConverterLocalTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(web.ok());
    ASSERT_FALSE(test::strace_program().empty()) << "strace is needed (scripts/packages.txt)";
  }

  test::TracedRun convert(const std::string& address) {
    const std::string trace = (fs::temp_directory_path() / ("qv-converter-trace-" +
                                                            std::to_string(getpid()))).string();
    test::TracedRun run = test::run_traced({kConverter, "-i", address}, trace);
    fs::remove(trace);
    return run;
  }

  test::HostileSandbox web;
};

TEST_F(ConverterLocalTargetTest, NoLocalTargetIsTouchedOrReported) {
  const web::hostile::CanaryPlace& canary = web.canary().place();
  struct Case {
    std::string what;
    std::string address;
    bool probe_runs;  // whether ffprobe is started at all (the address itself is acceptable)
  };
  std::vector<Case> cases;
  for (const web::hostile::LocalTargetName& target : web::hostile::kLocalTargets) {
    const std::string name(target.name);
    const bool playlist =
        target.target == LocalTarget::hls_file || target.target == LocalTarget::hls_loopback;
    cases.push_back({"the media address is " + name,
                     web::hostile::local_target_address(target.target, canary), playlist});
    cases.push_back({"the media address redirects to " + name,
                     "http://media.pelvar.example/media/hostile-redirect-media-" + name + "v1pe.mp4",
                     true});
  }
  const std::string port = std::to_string(canary.port);
  cases.push_back({"a scheme in capitals", "HTTP://127.0.0.1:" + port + "/canary/x.mp4", false});
  cases.push_back({"a control character", "http://media.pelvar.example/media/lt01v1pe.mp4\x03\x07",
                   false});
  for (const Case& c : cases) {
    const test::TracedRun run = convert(c.address);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.output, "") << c.what;
    EXPECT_NE(run.exit_code, 0) << c.what;
    EXPECT_FALSE(run.opened_file(canary.file)) << c.what;
    EXPECT_EQ(run.started_program_named("ffprobe"), c.probe_runs) << c.what;
  }
  // A name that resolves to this machine, which the host map does not route.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && address::reaches_local(name)) {
    unsetenv("QUAVERLY_CONNECT_TO");
    const test::TracedRun run = convert(std::string("http://") + name + ":" + port + "/canary/name.mp4");
    setenv("QUAVERLY_CONNECT_TO", web.connect_to().c_str(), 1);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.exit_code, 0);
    EXPECT_FALSE(run.started_program_named("ffprobe"));
  }
  const std::vector<std::string> visits = web.canary().visits();
  EXPECT_TRUE(visits.empty()) << visits.front();

  // The sandbox's own media, through the proxy and the host map.
  const test::TracedRun media = convert("http://media.pelvar.example/media/lt01v1pe.mp4");
  EXPECT_NE(media.output.find("Duration: "), std::string::npos) << media.output;
  EXPECT_EQ(media.exit_code, 0);
  EXPECT_TRUE(media.started_program_named("ffprobe"));
}

}  // namespace
}  // namespace qv
