// A temporary data folder with a plugins/ folder of test plug-ins, and the fixture plug-in's log.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qv::test {

class PluginFolder {
 public:
  PluginFolder() {
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("qv-plugins-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_ / "plugins");
  }
  ~PluginFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PluginFolder(const PluginFolder&) = delete;
  PluginFolder& operator=(const PluginFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A copy (its own file, so it loads as its own instance) of a built library in plugins/.
  void add_library(const std::string& library, const std::string& name) const {
    std::filesystem::copy_file(library, path_ / "plugins" / name);
  }
  void add_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / "plugins" / name, std::ios::binary) << bytes;
  }
  void add_folder(const std::string& name) const {
    std::filesystem::create_directory(path_ / "plugins" / name);
  }

  // Where the fixture plug-in writes its calls (name it in QV_FIXTURE_LOG).
  std::filesystem::path log_path() const { return path_ / "fixture.log"; }
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::test
