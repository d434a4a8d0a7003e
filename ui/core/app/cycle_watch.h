// The main loop's pace in the trace: how long after the one before each cycle starts. A cycle
// that starts more than kLateGap after the one before is noted when it starts ("late cycle
// 85 ms"), and every kReportEvery cycles the pace since the last report is ("pace 250 cycles in
// 5003 ms, longest gap 23 ms"). A loop that something holds up shows there, whatever held it.
#pragma once

#include <chrono>
#include <optional>

#include "ui/core/app/trace.h"

namespace qv::ui {

class CycleWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kLateGap = std::chrono::milliseconds(60);
  static constexpr int kReportEvery = 250;

  explicit CycleWatch(Trace& trace) : trace_(trace) {}

  void cycle_started(Clock::time_point now);

 private:
  Trace& trace_;
  std::optional<Clock::time_point> last_;
  Clock::time_point report_since_{};
  int cycles_ = 0;
  Clock::duration longest_{};
};

}  // namespace qv::ui
