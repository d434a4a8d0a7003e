// A song's agent as a child process whose standard output the program reads: each progress
// line it writes (common/agent_progress.h) is passed on, its end is told once, and stop() ends
// it with whatever it started (converters) at once. Its output is read by a thread of its own;
// lines are bounded, so an agent cannot make the program hold more than one line.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/agent_progress.h"
#include "platform/process/process.h"
#include "ui/core/songs/song_map.h"

namespace qv::ui {

class AgentProcess : public AgentControl, public std::enable_shared_from_this<AgentProcess> {
 public:
  struct Callbacks {
    std::function<void(const AgentProgress& progress)> progress;  // on the reading thread
    std::function<void()> ended;                                  // once, on the reading thread
  };

  // Starts the program with these arguments and begins reading; null when it cannot be
  // started (*error then holds the errno).
  static std::shared_ptr<AgentProcess> start(const std::string& path,
                                             const std::vector<std::string>& args,
                                             Callbacks callbacks, int* error);

  void stop() override;

  // The longest line that is read as one; more is dropped up to the line's end.
  static constexpr size_t kLongestLine = 200;

 private:
  AgentProcess() = default;
  void read_until_end();

  std::mutex mutex_;
  process::PipedProcess process_;
  bool reaped_ = false;  // the reading thread is about to wait for it, or has
  Callbacks callbacks_;
};

}  // namespace qv::ui
