/*
 * Builds a PhaseClock on std::chrono::steady_clock whose start and elapsed_ms share one time
 * point, so the elapsed time counts from the latest start call.
 */
#include "agent/song_job/phase_clock.h"

#include <chrono>
#include <memory>
#include <thread>

namespace qv::agent {

PhaseClock steady_phase_clock() {
  using Clock = std::chrono::steady_clock;
  auto start = std::make_shared<Clock::time_point>(Clock::now());
  return {
      [start] { *start = Clock::now(); },
      [start] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *start).count());
      },
      [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
  };
}

}  // namespace qv::agent
