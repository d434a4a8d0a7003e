// The time of a job's collecting phase: when it started, how long it has run, and the pause
// between two passes over the plug-ins. Jobs take it as a parameter so that tests can step it.
#pragma once

#include <functional>

namespace qv::agent {

struct PhaseClock {
  std::function<void()> start;            // the phase starts now
  std::function<long()> elapsed_ms;       // since start
  std::function<void(int ms)> pause;      // between passes
};

// The steady clock and real sleeps.
PhaseClock steady_phase_clock();

}  // namespace qv::agent
