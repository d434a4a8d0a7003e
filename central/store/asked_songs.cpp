/*
 * Keeps, under one mutex, the keys noted since the last take() and a fixed open-addressed table of
 * hash marks for keys written down on the current day. note() checks that table before adding a
 * key to the waiting map. The writer calls take(), writes the keys, then passes them back to
 * written() with the day it wrote for, so a batch that straddles a change of day marks nothing.
 */
#include "central/store/asked_songs.h"

namespace qv::central {
namespace {

constexpr size_t kTodaySlots = size_t{1} << 18;  // 2 MB
// Marking stops at three quarters of the slots, so every probe in written_today() and written()
// meets an empty slot and ends.
constexpr size_t kTodayMost = kTodaySlots / 4 * 3;

}  // namespace

AskedSongs::AskedSongs(size_t most_waiting) : most_waiting_(most_waiting) {}

bool AskedSongs::written_today(uint64_t hash) const {
  if (today_.empty()) return false;
  const uint64_t mark = hash | 1;  // never 0
  for (size_t at = mark & (kTodaySlots - 1);; at = (at + 1) & (kTodaySlots - 1)) {
    if (today_[at] == 0) return false;
    if (today_[at] == mark) return true;
  }
}

void AskedSongs::note(std::string_view key, uint64_t hash, int64_t day) {
  std::lock_guard lock(mutex_);
  if (day != day_) {
    // A new day: nothing is written down for it yet.
    day_ = day;
    // Swapping with an empty vector frees the 2 MB table instead of only clearing it; written()
    // allocates it again when the day's first batch comes back.
    std::vector<uint64_t>().swap(today_);
    today_count_ = 0;
  }
  if (written_today(hash) || waiting_.size() >= most_waiting_) return;
  waiting_.try_emplace(std::string(key), hash);
}

std::vector<std::pair<std::string, uint64_t>> AskedSongs::take() {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, uint64_t>> keys(waiting_.begin(), waiting_.end());
  std::unordered_map<std::string, uint64_t>().swap(waiting_);
  return keys;
}

void AskedSongs::written(const std::vector<std::pair<std::string, uint64_t>>& keys,
                         int64_t day) {
  std::lock_guard lock(mutex_);
  // A batch taken on a day that has since ended is not marked, so the new day's table holds only
  // that day's writes.
  if (day != day_) return;
  if (today_.empty()) today_.assign(kTodaySlots, 0);
  for (const auto& [key, hash] : keys) {
    if (today_count_ >= kTodayMost) return;
    const uint64_t mark = hash | 1;
    size_t at = mark & (kTodaySlots - 1);
    while (today_[at] != 0 && today_[at] != mark) at = (at + 1) & (kTodaySlots - 1);
    if (today_[at] == 0) {
      today_[at] = mark;
      ++today_count_;
    }
  }
}

size_t AskedSongs::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace qv::central
