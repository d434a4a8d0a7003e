/*
 * Measures the gaps between the starts of main-loop cycles and writes late-cycle notes and
 * periodic pace lines to the trace; nothing is measured while tracing is off.
 */
#include "ui/core/app/cycle_watch.h"

#include <string>

namespace qv::ui {
namespace {

std::string ms_text(CycleWatch::Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

}  // namespace

void CycleWatch::cycle_started(Clock::time_point now) {
  if (!trace_.on()) return;
  // The first cycle only sets the reference points; it has no gap to measure.
  if (!last_) {
    last_ = report_since_ = now;
    return;
  }
  const Clock::duration gap = now - *last_;
  last_ = now;
  if (gap > kLateGap) trace_.write("late cycle " + ms_text(gap));
  if (gap > longest_) longest_ = gap;
  // cycles_ counts gaps, so a report comes after every 250 gaps.
  if (++cycles_ < kReportEvery) return;
  trace_.write("pace " + std::to_string(cycles_) + " cycles in " + ms_text(now - report_since_) +
               ", longest gap " + ms_text(longest_));
  report_since_ = now;
  cycles_ = 0;
  longest_ = {};
}

}  // namespace qv::ui
