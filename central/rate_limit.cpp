/*
 * Counts each source's messages in fixed one-minute windows, keyed in a bounded recent table, and
 * reports the first refusal of a window apart from later ones.
 */
#include "central/rate_limit.h"

namespace qv::central {
namespace {

constexpr auto kWindow = std::chrono::minutes(1);

}  // namespace

RateLimit::Verdict RateLimit::allow(const std::string& source, Clock::time_point now) {
  if (per_minute_ <= 0) return kAllowed;
  bool fresh = false;
  Window& window = windows_.at(source, &fresh);
  // A window starts at the source's first message and is reset only when a message comes a full
  // minute later. With a limit of 3, messages four and five in the same minute give kFirstRefused
  // and then kRefused.
  if (fresh || now - window.start >= kWindow) window = Window{now, 0, false};
  if (window.count < per_minute_) {
    ++window.count;
    return kAllowed;
  }
  const bool first = !window.refused;
  window.refused = true;
  return first ? kFirstRefused : kRefused;
}

}  // namespace qv::central
