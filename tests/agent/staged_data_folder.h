// A temporary data folder whose trawlex, libqinet.so and plug-ins are the staged ones, and the
// processes working in a folder (what an agent started there left running).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qv::test {

class StagedDataFolder {
 public:
  // stage: the staged tree; prefix: the temporary folder's name before its random part.
  StagedDataFolder(const std::filesystem::path& stage, const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
    fs::create_directory(path_ / "plugins");
    fs::create_symlink(stage / "trawlex", path_ / "trawlex");
    fs::create_symlink(stage / "libqinet.so", path_ / "libqinet.so");
    for (const auto& entry : fs::directory_iterator(stage / "plugins")) {
      fs::create_symlink(entry.path(), path_ / "plugins" / entry.path().filename());
    }
  }
  ~StagedDataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  StagedDataFolder(const StagedDataFolder&) = delete;
  StagedDataFolder& operator=(const StagedDataFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The processes for which is_wanted(/proc/PID) holds.
template <typename Predicate>
std::set<int> processes_where(Predicate is_wanted) {
  namespace fs = std::filesystem;
  std::set<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (is_wanted(entry.path())) found.insert(std::stoi(name));
  }
  return found;
}

// The processes whose working folder is the given one.
inline std::set<int> processes_in(const std::filesystem::path& folder) {
  return processes_where([&folder](const std::filesystem::path& process) {
    std::error_code error;
    return std::filesystem::read_symlink(process / "cwd", error) == folder;
  });
}

}  // namespace qv::test
