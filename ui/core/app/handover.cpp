/*
 * Implements the cross-thread cells, each guarded by its own mutex that is held only while a value
 * is read or written. Worker threads call put, set or add, and the main loop calls take, which
 * empties the cell, so each value reaches the main thread once. The slot holds at most one track,
 * and put polls until the slot is free.
 */
#include "ui/core/app/handover.h"

#include <chrono>
#include <thread>
#include <utility>

namespace qv::ui {

// The lock is released before sleeping so that take() can empty the slot meanwhile. still_wanted
// is asked only after a failed attempt, and a null still_wanted waits until the slot is free.
bool HandoverSlot::put(FoundTrack track, const std::function<bool()>& still_wanted) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!track_) {
        track_ = std::move(track);
        return true;
      }
    }
    if (still_wanted && !still_wanted()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::optional<FoundTrack> HandoverSlot::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<FoundTrack> track = std::move(track_);
  track_.reset();
  return track;
}

void NavigationRequest::set(Navigation navigation) {
  std::lock_guard<std::mutex> lock(mutex_);
  navigation_ = std::move(navigation);
}

std::optional<Navigation> NavigationRequest::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Navigation> navigation = std::move(navigation_);
  navigation_.reset();
  return navigation;
}

void SearchEnding::set(int generation, SearchOutcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After set(5, …), set(4, …) changes nothing, while a second set(5, …) overwrites the outcome.
  if (generation < generation_) return;
  generation_ = generation;
  outcome_ = outcome;
}

std::optional<SearchOutcome> SearchEnding::outcome_of(int generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (generation == 0 || generation != generation_) return std::nullopt;  // 0: no search yet
  return outcome_;
}

void AgentEndings::add(int entry_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry_ids_.push_back(entry_id);
}

std::vector<int> AgentEndings::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(entry_ids_, {});
}

}  // namespace qv::ui
