// Running site-search as a user does, on the tests' private display: the program with its
// output read line by line, and xdotool to find its window, type and click.
#pragma once

#include <string>
#include <vector>

#include "platform/process/process.h"

namespace qv::site_search::testing {

// site-search with its standard output and error read line by line.
struct SiteSearch {
  process::PipedProcess process;
  std::vector<std::string> lines;

  void start(const std::vector<std::string>& args, const process::Environment& env);
  // Reads lines until one holds text; false after timeout_ms or at the end of the output.
  bool wait_for(const std::string& text, int timeout_ms = 15000);
  // Reads to the end and returns the exit code.
  int finish();
  bool printed(const std::string& line) const;
  std::string all() const;
};

// Runs xdotool with args; its first output line (empty when none within timeout_ms).
std::string xdotool(const std::vector<std::string>& args, int timeout_ms = 10000);

// The X id of the visible window whose name holds title, once it shows, given the focus;
// empty when none shows.
std::string shown_window(const std::string& title);

}  // namespace qv::site_search::testing
