// How many messages each source address may send a minute: counted in one-minute windows per
// address. The addresses remembered are bounded: when the table is full and no window has run
// out, a new address is refused until one does.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace qv::central {

class RateLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // per_minute 0 lets everything through.
  explicit RateLimit(int per_minute, size_t most_sources = 16384)
      : per_minute_(per_minute), most_sources_(most_sources) {}

  enum Verdict { kAllowed, kRefused, kFirstRefused };
  // Whether one more message from source is let through now (and counts it); the first
  // refusal of a source's minute says so (to be told once).
  Verdict allow(const std::string& source, Clock::time_point now);

 private:
  struct Window {
    Clock::time_point start;
    int count = 0;
    bool refused = false;
  };
  void forget_old(Clock::time_point now);

  int per_minute_;
  size_t most_sources_;
  std::unordered_map<std::string, Window> windows_;
};

}  // namespace qv::central
