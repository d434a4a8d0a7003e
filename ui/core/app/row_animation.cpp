/*
 * Frame counter for a row's busy icon: start arms it at a time, and each step more than kFrameTime
 * later advances one frame, wrapping at kFrames.
 */
#include "ui/core/app/row_animation.h"

namespace qv::ui {

void RowAnimation::start(Clock::time_point now) {
  running_ = true;
  last_frame_ = now;
}

std::optional<int> RowAnimation::step(Clock::time_point now) {
  if (!running_ || now - last_frame_ <= kFrameTime) return std::nullopt;
  last_frame_ = now;
  frame_ = (frame_ + 1) % kFrames;
  return frame_;
}

}  // namespace qv::ui
