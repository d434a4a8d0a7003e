/*
 * Searches PATH for an executable the way a shell does and runs it with an argument array.
 * Standard output is collected line by line.
 */
#include "testworld/web/media/tool.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/process/process.h"

namespace qv::web::media {

std::string find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset or empty PATH falls back to a fixed list of system directories.
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // An empty PATH entry, as in "::" or a leading colon, means the current directory.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

ToolRun run_tool(const std::string& path, const std::vector<std::string>& args) {
  ToolRun run;
  process::PipedProcess child;
  // An empty path, which is what find_on_path gives on failure, or a failed start leaves started
  // false and exit_code -1, so ok() is false.
  if (path.empty() || !child.start(path, args)) return run;
  run.started = true;
  std::string line;
  while (child.read_line(line)) run.output += line + "\n";
  run.exit_code = child.wait();
  return run;
}

}  // namespace qv::web::media
