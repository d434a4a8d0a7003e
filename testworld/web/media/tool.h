// Running the ffmpeg tools: looked up on PATH, started without a shell (argument arrays only),
// their standard output collected.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::web::media {

// The full path of an executable found on PATH, or empty.
std::string find_on_path(std::string_view name);

struct ToolRun {
  bool started = false;
  int exit_code = -1;
  std::string output;  // standard output; standard error is not kept
  bool ok() const { return started && exit_code == 0; }
};

// Runs the program and waits for it to end.
ToolRun run_tool(const std::string& path, const std::vector<std::string>& args);

}  // namespace qv::web::media
