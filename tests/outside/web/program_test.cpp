// The staged sandbox-web program: first line, request log, clean stop on SIGTERM and SIGINT.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <string>

#include "platform/process/process.h"

namespace {

// Each wait for a line of the program's output gives up after ten seconds.
constexpr int kWaitMs = 10000;
// The program's first line starts with this text, and its port follows directly.
const std::string kPrefix = "QUAVERLY_CONNECT_TO=::127.0.0.1:";

// The read happens only after line_ready reports a line in time, so a silent program fails the
// test instead of blocking it.
bool next_line(qv::process::PipedProcess& p, std::string& line) {
  return p.line_ready(kWaitMs) && p.read_line(line);
}

TEST(SandboxWebProgram, PrintsItsRouteLogsRequestsAndStopsOnSignals) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    qv::process::PipedProcess web;
    // Port 0 lets the program choose a port, which it reports in its first line.
    ASSERT_TRUE(web.start(QUAVERLY_STAGE_DIR "/sandbox-web", {"--port", "0"}));
    std::string line;
    ASSERT_TRUE(next_line(web, line));
    ASSERT_EQ(line.rfind(kPrefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(kPrefix.size()));
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/results?q=lanterns&page=1", {{"Host", "www.corvan.example"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("|The Lanterns - "), std::string::npos);
    ASSERT_TRUE(next_line(web, line));
    // Each request is logged as method, Host header, path and status.
    EXPECT_EQ(line, "GET www.corvan.example /results 200");

    ASSERT_EQ(kill(web.pid(), sig), 0);
    // The output is drained until the program closes it, so wait collects the exit after the
    // signal has been handled; a status of 0 means the stop was clean.
    while (web.read_line(line)) {
    }
    EXPECT_EQ(web.wait(), 0);
  }
}

// A missing catalog, a --port with no value or a non-numeric one, and an unknown option must each
// end the program with a non-zero status before it prints any line.
TEST(SandboxWebProgram, RefusesAMissingCatalogAndBadArguments) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--catalog", "/nonexistent/catalog.txt"},
        std::vector<std::string>{"--port"}, std::vector<std::string>{"--port", "x"},
        std::vector<std::string>{"--colour", "red"}}) {
    qv::process::PipedProcess web;
    ASSERT_TRUE(web.start(QUAVERLY_STAGE_DIR "/sandbox-web", args));
    std::string line;
    EXPECT_FALSE(web.line_ready(kWaitMs) && web.read_line(line)) << line;
    EXPECT_NE(web.wait(), 0);
  }
}

}  // namespace
