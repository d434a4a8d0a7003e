#include "central/rate_limit.h"

namespace qv::central {
namespace {

constexpr auto kWindow = std::chrono::minutes(1);

}  // namespace

RateLimit::Verdict RateLimit::allow(const std::string& source, Clock::time_point now) {
  if (per_minute_ <= 0) return kAllowed;
  auto found = windows_.find(source);
  if (found == windows_.end()) {
    if (windows_.size() >= most_sources_) forget_old(now);
    if (windows_.size() >= most_sources_) return kRefused;
    found = windows_.emplace(source, Window{now, 0, false}).first;
  }
  Window& window = found->second;
  if (now - window.start >= kWindow) window = Window{now, 0, false};
  if (window.count < per_minute_) {
    ++window.count;
    return kAllowed;
  }
  const bool first = !window.refused;
  window.refused = true;
  return first ? kFirstRefused : kRefused;
}

void RateLimit::forget_old(Clock::time_point now) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    it = now - it->second.start >= kWindow ? windows_.erase(it) : std::next(it);
  }
}

}  // namespace qv::central
