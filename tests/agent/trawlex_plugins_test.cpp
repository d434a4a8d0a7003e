// The staged trawlex run in a data folder whose plugins/ holds the fixture plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/agent/link_listener.h"
#include "tests/agent/staged_trawlex.h"
#include "tests/agent/plugin_folder.h"

namespace qv {
namespace {

using test::LinkListener;
using test::PluginFolder;

// Runs the staged trawlex inside a PluginFolder whose plugins/ holds the fixture plug-in under
// chosen file names. The tests then read the log that the fixture writes to the path given in
// QV_FIXTURE_LOG, to see which plug-ins were initialised.
const std::string kTrawlex = std::string(QUAVERLY_STAGE_DIR) + "/trawlex";

// Runs trawlex with the folder as its working directory; its exit code.
int run_trawlex_in(const PluginFolder& folder, const std::vector<std::string>& args) {
  // The shell wrapper makes the folder trawlex's working directory, which a process start alone
  // cannot set.
  const test::Command command = test::command_in(folder.path().string(), kTrawlex, args);
  process::PipedProcess child;
  EXPECT_TRUE(child.start(command.program, command.args,
                          {"QV_FIXTURE_LOG=" + folder.log_path().string()}))
      << child.error();
  std::string line;
  // Output is read until it ends, so the child cannot block on a full pipe before wait collects
  // its exit code.
  while (child.read_line(line)) {
  }
  return child.wait();
}

TEST(TrawlexPluginsTest, LoadsThePluginsOfItsDataFolderAndStillAnswers) {
  PluginFolder folder;
  folder.add_library(QV_FIXTURE_PLUGIN, "pelvar.so");
  folder.add_library(QV_FIXTURE_PLUGIN, "wrenlo.so");  // not a site of the table
  LinkListener listener;
  EXPECT_EQ(run_trawlex_in(folder, {"9", "x", "0", "5", "A", "B", "1",
                                    std::to_string(listener.port()), "0", "0"}),
            0);
  const auto connections = listener.finish();
  ASSERT_EQ(connections.size(), 1u);
  // Job 9 is unknown, so the INFO payload is a single space, with the echo values A and B passed
  // back.
  EXPECT_EQ(connections[0].bytes, "INFO 1.0\x03" "5\x03" "A\x03" "B\x03" " \x03\x07");

  const auto log = folder.log_lines();
  ASSERT_EQ(log.size(), 1u);
  // There is exactly one log line, and it comes from pelvar.so. wrenlo.so logged no initSide.
  EXPECT_EQ(log[0].rfind("pelvar.so initSide ", 0), 0u) << log[0];
}

TEST(TrawlexPluginsTest, WithoutAnyLinkNoPluginIsLoaded) {
  PluginFolder folder;
  folder.add_library(QV_FIXTURE_PLUGIN, "pelvar.so");
  EXPECT_EQ(run_trawlex_in(folder, {"9", "x", "0", "5", "A", "B", "0", "0", "0", "0"}), 0);
  // With link mode 0 on both links, the fixture never creates its log, so no plug-in was
  // initialised.
  EXPECT_FALSE(std::filesystem::exists(folder.log_path()));
}

}  // namespace
}  // namespace qv
