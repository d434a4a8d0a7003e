// Answers of versions requests kept in memory, in front of the store: each song's answer (the
// versions objects as the reply carries them, in answer order), found by its lookup key. The
// room is bounded (the bytes every entry keeps, its bookkeeping counted); the least recently
// used answers make room for new ones.
//
// An answer read from the store is kept only when nothing dropped its key (or everything)
// since the reading began: a report stored while a lookup ran can never leave the older answer
// behind. The drop times also tell which songs changed lately (the lookups of those go to the
// primary database rather than a replica that may not have them yet).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::central {

// A song's answer as the reply carries it before its UTF-16 encoding: each version's object,
// in answer order, parted by commas (UTF-8; the objects' values are percent-encoded, so "},{"
// parts them and nothing else).
struct StoredAnswer {
  std::string objects;
  size_t versions = 0;
};
using SharedAnswer = std::shared_ptr<const StoredAnswer>;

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

  // most_bytes 0: nothing is ever kept.
  explicit AnswerCache(size_t most_bytes);

  bool enabled() const { return most_bytes_ > 0; }

  // What a reading of the store must show to keep its answer (see keep()).
  struct Ticket {
    uint64_t all = 0;
    uint64_t key = 0;
  };
  Ticket ticket(const CacheKey& key) const;

  SharedAnswer find(const CacheKey& key);
  // Keeps the answer unless the key (or everything) was dropped since the ticket was taken.
  void keep(const CacheKey& key, const Ticket& ticket, SharedAnswer answer);
  void drop(const CacheKey& key);
  void drop_all();

  // Whether the key was dropped (a report of the song was stored) within the time.
  bool dropped_within(const CacheKey& key, Clock::duration time) const;

  size_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  size_t entries() const { return entries_.load(std::memory_order_relaxed); }
  size_t most_bytes() const { return most_bytes_; }

 private:
  struct KeyHash {
    size_t operator()(const CacheKey& key) const { return static_cast<size_t>(key.low); }
  };
  struct Entry {
    CacheKey key;
    SharedAnswer answer;
    size_t room = 0;
  };
  struct Shard {
    std::mutex mutex;
    std::list<Entry> recent;  // most recently used first
    std::unordered_map<CacheKey, std::list<Entry>::iterator, KeyHash> index;
    size_t room = 0;
  };
  static constexpr size_t kShards = 16;
  static constexpr size_t kSlots = 65536;  // drop counts and times, by key

  Shard& shard_of(const CacheKey& key) { return shards_[key.low % kShards]; }
  static size_t slot_of(const CacheKey& key) { return (key.low >> 8) % kSlots; }
  void erase(Shard& shard, std::list<Entry>::iterator entry);

  size_t most_bytes_;
  std::array<Shard, kShards> shards_;
  std::atomic<uint64_t> all_drops_{0};
  std::unique_ptr<std::atomic<uint64_t>[]> slot_drops_;
  std::unique_ptr<std::atomic<int64_t>[]> slot_dropped_at_;  // steady clock, nanoseconds
  std::atomic<size_t> bytes_{0};
  std::atomic<size_t> entries_{0};
};

}  // namespace qv::central
