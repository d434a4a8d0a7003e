// Which songs were asked for, for the database's record (a song neither reported nor asked for
// in a long time is forgotten): every lookup notes its song's key, and the keys are written
// down in one transaction a minute. A song already written down today is not noted again (a
// table of today's keys, 2 MB, exact; when it is full, keys are noted again, which costs only
// updates that change nothing). At most most_waiting keys wait; past that, the next ones are
// left out until the next writing (they are noted again when asked again).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::central {

class AskedSongs {
 public:
  static constexpr size_t kMostWaiting = 20000;

  explicit AskedSongs(size_t most_waiting = kMostWaiting);

  // A lookup of the song (its key and a hash of it) on the given day.
  void note(std::string_view key, uint64_t hash, int64_t day);
  // The keys waiting to be written down for the day, taken.
  std::vector<std::pair<std::string, uint64_t>> take();
  // They were written down: not noted again today.
  void written(const std::vector<std::pair<std::string, uint64_t>>& keys, int64_t day);

  size_t waiting() const;
  bool full() const { return waiting() >= most_waiting_; }

 private:
  bool written_today(uint64_t hash) const;

  size_t most_waiting_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, uint64_t> waiting_;
  int64_t day_ = -1;
  std::vector<uint64_t> today_;  // open addressing; 0: empty
  size_t today_count_ = 0;
};

}  // namespace qv::central
