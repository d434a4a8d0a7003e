// The animation shown as the selected row's icon while its song is being resolved: 18 frames,
// the next one once more than 30 ms passed since the last.
#pragma once

#include <chrono>
#include <optional>

namespace qv::ui {

class RowAnimation {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kFrames = 18;
  static constexpr int kFrameSide = 32;
  static constexpr Clock::duration kFrameTime = std::chrono::milliseconds(30);

  void start(Clock::time_point now);
  void stop() { running_ = false; }
  bool running() const { return running_; }

  // The frame to show now, when it is time for the next one (after 17 comes 0).
  std::optional<int> step(Clock::time_point now);

 private:
  bool running_ = false;
  int frame_ = 0;
  Clock::time_point last_frame_{};
};

}  // namespace qv::ui
