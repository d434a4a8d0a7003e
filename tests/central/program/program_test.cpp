// The central program as an operator runs it: --version, wrong settings refused before it
// starts, its settings from a configuration file, the environment and flags (the start-up line
// names them), and SIGHUP: the file read again and the log file reopened while a client's
// connection stays open; SIGTERM ends it cleanly (no SQLite -wal or -shm file left).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "central/store/database.h"
#include "platform/process/process.h"
#include "tests/central/link_bytes.h"
#include "tests/support/central_program.h"
#include "tests/support/program_run.h"
#include "tests/support/raw_client.h"
#include "tests/support/temp_folder.h"

namespace qv::central::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kProgram = std::string(QUAVERLY_STAGE_DIR) + "/central";

using qv::test::read_file;

qv::test::ProgramRun run(const std::vector<std::string>& args,
                         const std::vector<std::string>& environment = {}) {
  return qv::test::run_program(kProgram, args, environment);
}

// Waits until the file holds the text; its contents then, or "" after the time.
std::string wait_for_text(const std::string& path, const std::string& text,
                          std::chrono::milliseconds wait = 5s) {
  const auto until = std::chrono::steady_clock::now() + wait;
  do {
    const std::string contents = read_file(path);
    if (contents.find(text) != std::string::npos) return contents;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return "";
}

TEST(CentralProgramTest, ItSaysItsVersionAndRefusesWrongSettingsBeforeItStarts) {
  const qv::test::ProgramRun version = run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.output,
            "central (Quaverly) 0.1.0, schema version " + std::to_string(kSchemaVersion) + "\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string said;
  };
  for (const Case& c : std::vector<Case>{
           {{"--postgres", ""}, {}, "bad value for postgres"},
           {{"--version-port", "1"}, {}, "unknown setting version-port"},
           {{}, {"QUAVERLY_CENTRAL_LOG_LEVEL=loud"}, "QUAVERLY_CENTRAL_LOG_LEVEL: bad value"},
           {{"--config", "/nonexistent/central.conf"}, {}, "cannot be read"},
           {{"--postgres-password", "x"}, {}, "configuration file only"}}) {
    const qv::test::ProgramRun refused = run(c.args, c.environment);
    EXPECT_EQ(refused.code, 2) << c.said;
    EXPECT_NE(refused.output.find(c.said), std::string::npos) << refused.output;
  }
  // A database file that cannot be made: said, and no start.
  const qv::test::ProgramRun failed = run({"--agent-port", "0", "--versions-port", "0", "--database",
                          "/nonexistent/folder/central.db"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_NE(failed.output.find("cannot use the database"), std::string::npos) << failed.output;
}

TEST(CentralProgramTest, AReloadReadsTheFileAgainAndReopensTheLogWithoutDroppingAConnection) {
  qv::test::TempFolder folder;
  const std::string config = folder.path() + "central.conf";
  const std::string log = folder.path() + "central.log";
  const std::string database = folder.path() + "central.db";
  std::ofstream(config) << "database = " << database << "\nlog-level = info\nquorum = 3\nlog-file = "
                        << log << "\n";
  qv::test::CentralProgram central;
  ASSERT_TRUE(central.start({"--config", config, "--rate", "7"}, {"QUAVERLY_CENTRAL_QUORUM=1"}))
      << central.error();
  const std::string started = wait_for_text(log, " info started ");
  ASSERT_FALSE(started.empty()) << read_file(log);
  for (const std::string& field : std::vector<std::string>{
           "engine=sqlite", "database=\"SQLite " + database + "\"", "config=" + config,
        "log_level=info", "versions=127.0.0.1:" + std::to_string(central.versions_port())}) {
    EXPECT_NE(started.find(field), std::string::npos) << field << " in " << started;
  }
  // The environment's quorum (1) over the file's (3): one report is served.
  {
    qv::test::RawClient agent(central.agent_port(), "127.0.0.2");
    agent.send(info_message("1", "m\nhttp://www.osprel.example/watch/a/\n") +
               song_message("1", song_payload("The Lanterns", "Paper Moon Parade",
                                              {{"A", "http://www.osprel.example/watch/a/"}})));
  }
  httplib::Client desktop("127.0.0.1", central.versions_port());
  desktop.set_keep_alive(true);
  const std::string target = versions_target("The Lanterns", "Paper Moon Parade", 8);
  std::optional<httplib::Result> first;
  for (int i = 0; i < 50; ++i) {
    first.emplace(desktop.Get(target));
    if (*first && (*first)->body.size() > 20) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(first && *first);
  EXPECT_GT((*first)->body.size(), 20u);
  EXPECT_EQ(read_file(log).find(" debug request "), std::string::npos);

  // The log moved away (as logrotate does), the file changed: debug lines in JSON now.
  fs::rename(log, log + ".1");
  std::ofstream(config) << "database = " << database
                        << "\nlog-level = debug\nlog-format = json\nquorum = 3\nlisten = 0.0.0.0\n"
                           "log-file = "
                        << log << "\n";
  central.signal(SIGHUP);
  const std::string reloaded = wait_for_text(log, "\"event\":\"reloaded\"");
  ASSERT_FALSE(reloaded.empty()) << read_file(log) << read_file(log + ".1");
  EXPECT_NE(reloaded.find("\"changed\":\"log-format,log-level\""), std::string::npos) << reloaded;
  EXPECT_NE(reloaded.find("\"at_next_start\":\"listen\""), std::string::npos) << reloaded;
  // The same connection, still open, is answered; its request is logged in JSON.
  const auto second = desktop.Get(target);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);
  const std::string requests = wait_for_text(log, "\"event\":\"request\"");
  ASSERT_FALSE(requests.empty());
  std::istringstream lines(requests);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("{\"time\":\"") && line.ends_with("}")) << line;
  }
  EXPECT_EQ(read_file(log + ".1").find("\"event\""), std::string::npos);

  // SIGTERM: a clean end, the database closed.
  EXPECT_EQ(central.stop(), 0);
  EXPECT_NE(read_file(log).find("\"event\":\"stopped\""), std::string::npos);
  EXPECT_TRUE(fs::exists(database));
  EXPECT_FALSE(fs::exists(database + "-wal"));
  EXPECT_FALSE(fs::exists(database + "-shm"));
}

}  // namespace
}  // namespace qv::central::test
