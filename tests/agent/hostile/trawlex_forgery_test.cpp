// The staged trawlex against the forging site, with a listener on each of its two links (the
// second stands in for the central server): whatever the titles and addresses the sites hand
// over, each job sends exactly one "INFO 1.0" and at most one "SONG 1.0", both for its own
// identifier, with the fields of their kinds, that the desktop program's reader takes as they
// are; every address in them is a web address of an outside host. Against the local targets, run
// under strace: neither the agent nor anything it starts opens the canary file or reaches the
// canary server, and no answer names a local file or host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/markers.h"
#include "platform/address/outside_address.h"
#include "platform/process/process.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"
#include "tests/agent/hostile/hostile_sandbox.h"
#include "tests/agent/hostile/system_call_trace.h"
#include "tests/agent/link_listener.h"
#include "tests/agent/staged_trawlex.h"
#include "tests/agent/staged_data_folder.h"
#include "ui/core/songs/agent_messages.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
const fs::path kStage = QUAVERLY_STAGE_DIR;
constexpr int kId = 41;

std::string song_text(const std::string& search, const std::string& artist,
                      const std::string& title, const std::string& ms) {
  return search + "\x01" + artist + "\x01" + title + "\x01" + ms + "\x01" +
         (ms.empty() ? "0" : "1") + "\x01\x01";
}

// The messages one link delivered, cut as the page server cuts them (each up to its first
// code 3, code 7).
std::vector<std::string> messages_of(std::string bytes) {
  std::vector<std::string> messages;
  for (size_t end; (end = bytes.find("\x03\x07")) != std::string::npos;) {
    messages.push_back(bytes.substr(0, end + 2));
    bytes.erase(0, end + 2);
  }
  if (!bytes.empty()) messages.push_back(bytes);  // a piece without an end
  return messages;
}

struct JobRun {
  std::vector<std::vector<std::string>> links;  // the messages of each link
  std::string output;
  int exit_code = -1;
};

class TrawlexForgeryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(web.ok()); }

  // Runs the job with both links on listeners; under strace when trace_file is given.
  JobRun run(const std::string& job, const std::string& text, const std::string& trace_file = "") {
    test::LinkListener first, second;
    const test::Command command =
        test::command_in(data.path().string(), "./trawlex",
                         test::trawlex_args(job, text, kId, first.port(), second.port()));
    JobRun result;
    if (trace_file.empty()) {
      process::PipedProcess child;
      EXPECT_TRUE(child.start(command.program, command.args, {},
                              {.merge_stderr = true, .own_group = true}));
      for (std::string line; child.read_line(line);) result.output += line + "\n";
      result.exit_code = child.wait();
    } else {
      traced = test::run_traced(command.line(), trace_file, {}, true, 300s);
      result.output = traced.output;
      result.exit_code = traced.exit_code;
    }
    for (test::LinkListener* link : {&first, &second}) {
      std::string bytes;
      for (const auto& connection : link->finish()) bytes += connection.bytes;
      result.links.push_back(messages_of(bytes));
    }
    return result;
  }

  // Exactly one INFO 1.0 and at most one SONG 1.0 on each link, for the job's identifier, each
  // well formed for the receiver, every address in them an outside web address.
  void expect_own_messages(const JobRun& run, bool listing) {
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    ASSERT_EQ(run.links.size(), 2u);
    for (const std::vector<std::string>& messages : run.links) {
      ASSERT_GE(messages.size(), 1u);
      ASSERT_LE(messages.size(), 2u);
      EXPECT_TRUE(messages[0].starts_with("INFO 1.0\x03")) << messages[0];
      if (messages.size() == 2) EXPECT_TRUE(messages[1].starts_with("SONG 1.0\x03")) << messages[1];
      for (const std::string& message : messages) {
        const std::u16string text = text::utf8_to_utf16(message);
        const std::optional<ui::AgentMessage> read = ui::read_agent_message(text);
        ASSERT_TRUE(read) << message;
        EXPECT_EQ(read->entry_id, kId) << message;
        if (read->kind == ui::AgentMessageKind::song) {
          const auto versions = ui::song_versions(read->payload);
          ASSERT_TRUE(versions) << message;
          for (const ui::Version& version : *versions) {
            EXPECT_TRUE(address::is_outside_web_address(version.address)) << message;
            EXPECT_FALSE(text::has_control(version.title)) << message;
          }
        } else if (!listing && !read->payload.empty()) {
          for (const std::u16string& line : split_fields(read->payload, u"\n")) {
            if (!line.empty()) {
              EXPECT_TRUE(address::is_outside_web_address(line)) << message;
            }
          }
        }
      }
    }
    // Both links carried the same.
    EXPECT_EQ(run.links[0], run.links[1]);
  }

  test::HostileSandbox web;
  test::StagedDataFolder data{kStage, "qv-forgery"};
  test::TracedRun traced;
};

TEST_F(TrawlexForgeryTest, ForgedTitlesMakeNoMessageOfTheirOwn) {
  const struct {
    const char* job;
    std::string text;
    bool listing;
  } jobs[] = {
      {"3", song_text("The Forgers - Second Message", "The Forgers", "Second Message", "210000"),
       false},
      {"7", song_text("The Forgers - Third Message", "The Forgers", "Third Message", ""), false},
      {"2", song_text("The Forgers - Third Message", "The Forgers", "Third Message", "220000"),
       true},
      {"5",
       "http://www.corvan.example/watch?v=hostile-forged-referencesv2co\x01The Forgers\x01"
       "Second Message\x01"
       "210000\x01"
       "1",
       false},
      // The title list puts titles into its answer unescaped.
      {"6", "The Forgers Message", true},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(std::string("job ") + job.job);
    const JobRun result = run(job.job, job.text);
    expect_own_messages(result, job.listing);
    // The forged titles arrived and were read, their codes made spaces.
    const std::string& info = result.links[0][0];
    if (std::string(job.job) == "6") {
      EXPECT_NE(info.find("Second Message  SONG 1.0 2 the forgers  phish"), std::string::npos)
          << info;
    }
    if (result.links[0].size() == 2) {
      EXPECT_NE(result.links[0][1].find("Message"), std::string::npos);
    }
  }
}

TEST_F(TrawlexForgeryTest, NoLocalTargetIsTouched) {
  ASSERT_FALSE(test::strace_program().empty()) << "strace is needed (scripts/packages.txt)";
  const std::string canary_file = web.canary().place().file;
  // Each search finds the videos of a whole family at once (and its redirects).
  for (const char* family : {"Media", "Page"}) {
    SCOPED_TRACE(family);
    const std::string search = std::string("hostile-normal Canary Birds ") + family;
    const std::string trace = (data.path() / "trace").string();
    const JobRun result = run("3", song_text(search, "Canary Birds", family, "210000"), trace);
    expect_own_messages(result, false);
    EXPECT_FALSE(traced.opened_file(canary_file));
    // The searches found the family's videos: the media ones were probed (those whose address
    // may be probed at all), while no page that is or leads to a local target was resolved, so
    // nothing of theirs was probed.
    std::string programs;
    for (const std::string& program : traced.programs) programs += program + " ";
    EXPECT_EQ(traced.started_program_named("converter"), std::string(family) == "Media")
        << family << ": " << programs;
    // The sites were asked what leads to a local target, and went no further.
    const std::string asked = std::string(family) == "Media"
                                  ? "/media/hostile-redirect-media-loopbackv1pe.mp4"
                                  : "/video/hostile-redirect-page-loopbackv1pe.html";
    const std::vector<std::string> requests = web.requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [&](const std::string& line) { return line.find(asked) != std::string::npos; }))
        << asked;
    for (const std::string& message : result.links[0]) {
      EXPECT_EQ(message.find("file:"), std::string::npos) << message;
      EXPECT_EQ(message.find("127.0.0.1"), std::string::npos) << message;
      EXPECT_EQ(message.find("localhost"), std::string::npos) << message;
    }
  }
  const std::vector<std::string> visits = web.canary().visits();
  EXPECT_TRUE(visits.empty()) << visits.front();
}

}  // namespace
}  // namespace qv
