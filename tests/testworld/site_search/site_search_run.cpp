/*
 * Drives the staged site-search program and the xdotool tool as child processes. SiteSearch starts
 * the program with standard error merged into its output, wait_for and finish then collect that
 * output into lines, and printed and all inspect what was collected. xdotool runs one command and
 * keeps its first output line, and shown_window chains a synchronous window search with a focus so
 * that keys typed afterwards reach the found window.
 */
#include "tests/testworld/site_search/site_search_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace qv::site_search::testing {
namespace {

constexpr char kSiteSearch[] = QUAVERLY_STAGE_DIR "/site-search";
constexpr char kXdotool[] = "/usr/bin/xdotool";

}  // namespace

void SiteSearch::start(const std::vector<std::string>& args, const process::Environment& env) {
  ASSERT_TRUE(process.start(kSiteSearch, args, env, {.merge_stderr = true}));
}

bool SiteSearch::wait_for(const std::string& text, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // Polls in 100 ms slices so the deadline is checked even while the program prints nothing; a
    // line that arrives after the deadline stays unread for finish.
    if (!process.line_ready(100)) continue;
    std::string line;
    if (!process.read_line(line)) return false;
    lines.push_back(line);
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

int SiteSearch::finish() {
  // Drains the remaining output before waiting, so lines holds everything printed, including what
  // came after a wait_for stopped.
  for (std::string line; process.read_line(line);) lines.push_back(line);
  return process.wait();
}

bool SiteSearch::printed(const std::string& line) const {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string SiteSearch::all() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string xdotool(const std::vector<std::string>& args, int timeout_ms) {
  process::PipedProcess tool;
  if (!tool.start(kXdotool, args)) return {};
  std::string line;
  if (tool.line_ready(timeout_ms)) tool.read_line(line);
  // Commands without output end by themselves; a search that found nothing is ended here.
  if (line.empty()) {
    tool.terminate();
  } else {
    tool.wait();
  }
  return line;
}

std::string shown_window(const std::string& title) {
  const std::string id = xdotool({"search", "--sync", "--onlyvisible", "--name", title});
  if (!id.empty()) xdotool({"windowfocus", "--sync", id});
  return id;
}

}  // namespace qv::site_search::testing
