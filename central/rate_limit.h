// How many messages each source network may send a minute: counted in one-minute windows per
// network. The table of networks is bounded: when it is full, the network seen least recently
// is forgotten (it starts a fresh window when it comes back), so a new network is never refused
// for lack of room.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "central/recent_table.h"

namespace qv::central {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // per_minute 0 lets everything through.
  explicit RateLimit(int per_minute, size_t most_sources = 16384)
      : per_minute_(per_minute), windows_(most_sources) {}

  enum Verdict { kAllowed, kRefused, kFirstRefused };
  // Whether one more message from source is let through now (and counts it); the first
  // refusal of a source's minute says so (to be told once).
  Verdict allow(const std::string& source, Clock::time_point now);

  size_t remembered() const { return windows_.size(); }

 private:
  struct Window {
    Clock::time_point start{};
    int count = 0;
    bool refused = false;
  };

  int per_minute_;
  RecentTable<Window> windows_;
};

}  // namespace qv::central
