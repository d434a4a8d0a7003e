// Answers of versions requests kept in memory, in front of the store: each song's answer (its
// versions packed in few bytes, see pack_versions), found by its lookup key. The room is
// bounded: every answer's bytes and allocation, and the tables that find them, are counted;
// answers not used since the clock hand last passed them make room for new ones (CLOCK, an
// approximation of least recently used that needs no list).
//
// An answer read from the store is kept only when nothing dropped its key (or everything)
// since the reading began: a report stored while a lookup ran can never leave the older answer
// behind. An answer older than the greatest age is read again (should the word of a report
// never come: an instance that ended between storing it and telling the others). The drop
// times also tell which songs changed lately (the lookups of those go to the primary database
// rather than a replica that may not have them yet).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::central {

struct CacheKey {
  uint64_t high = 0;
  uint64_t low = 0;
  bool operator==(const CacheKey&) const = default;
};

// The key of a lookup key (its UTF-8 bytes), and its 32 hexadecimal digits (what other
// instances are told); nothing from text that is not 32 hexadecimal digits.
CacheKey cache_key(std::string_view lookup_utf8);
std::string cache_key_hex(const CacheKey& key);
std::optional<CacheKey> read_cache_key_hex(std::string_view hex);

class AnswerCache {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr auto kGreatestAge = std::chrono::minutes(1);

  // most_bytes 0: nothing is ever kept.
  explicit AnswerCache(size_t most_bytes,
                       std::chrono::milliseconds greatest_age = kGreatestAge);
  ~AnswerCache();
  AnswerCache(const AnswerCache&) = delete;
  AnswerCache& operator=(const AnswerCache&) = delete;

  bool enabled() const { return most_bytes_ > 0; }

  // What a reading of the store must show to keep its answer (see keep()).
  struct Ticket {
    uint64_t all = 0;
    uint64_t key = 0;
  };
  Ticket ticket(const CacheKey& key) const;

  // When the key's answer is kept: use sees its packed bytes (while the cache holds them, so
  // briefly) and true comes back.
  bool find(const CacheKey& key, const std::function<void(std::string_view packed)>& use);
  // Keeps the answer unless the key (or everything) was dropped since the ticket was taken.
  void keep(const CacheKey& key, const Ticket& ticket, std::string_view packed);
  void drop(const CacheKey& key);
  void drop_all();

  // Whether the key was dropped (a report of the song was stored) within the time.
  bool dropped_within(const CacheKey& key, Clock::duration time) const;

  size_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  size_t entries() const { return entries_.load(std::memory_order_relaxed); }
  size_t most_bytes() const { return most_bytes_; }

 private:
  // An answer's place: its key, its bytes (one allocation: a 4-byte length, then the bytes),
  // and whether it was used since the clock hand passed.
  struct Slot {
    CacheKey key;
    char* answer = nullptr;  // null: the slot is empty
    uint32_t kept_at = 0;    // milliseconds after the cache began, wrapping
    bool used = false;
  };
  struct Shard {
    std::mutex mutex;
    std::vector<Slot> slots;  // open addressing, linear probing; a power of two long
    size_t filled = 0;
    size_t hand = 0;
    size_t room = 0;  // the slots' bytes and the answers' allocations
  };
  static constexpr size_t kShards = 16;
  static constexpr size_t kSlots = 65536;  // drop counts and times, by key

  Shard& shard_of(const CacheKey& key) { return shards_[key.low % kShards]; }
  static size_t slot_of(const CacheKey& key) { return (key.low >> 8) % kSlots; }
  static size_t table_room(size_t slots) { return slots * sizeof(Slot); }
  static size_t home(const Shard& shard, const CacheKey& key) {
    return static_cast<size_t>(key.high) & (shard.slots.size() - 1);
  }
  std::optional<size_t> position(const Shard& shard, const CacheKey& key) const;
  void erase(Shard& shard, size_t at);
  void evict_one(Shard& shard);
  bool grow(Shard& shard, size_t share);
  void add_room(Shard& shard, int64_t change);
  void empty(Shard& shard);

  uint32_t now() const;

  size_t most_bytes_;
  uint32_t greatest_age_ms_;
  Clock::time_point began_ = Clock::now();
  std::array<Shard, kShards> shards_;
  std::atomic<uint64_t> all_drops_{0};
  std::unique_ptr<std::atomic<uint64_t>[]> slot_drops_;
  std::unique_ptr<std::atomic<int64_t>[]> slot_dropped_at_;  // steady clock, nanoseconds
  std::atomic<size_t> bytes_{0};
  std::atomic<size_t> entries_{0};
};

}  // namespace qv::central
