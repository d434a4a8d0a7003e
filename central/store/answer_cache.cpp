#include "central/store/answer_cache.h"

#include <limits>

#include "platform/md5/md5.h"

namespace qv::central {
namespace {

// What an entry keeps beside its answer's bytes: the list and index nodes (with the index's
// bucket), the shared answer with its control block.
constexpr size_t kEntryRoom = 160;

int64_t steady_nanoseconds(AnswerCache::Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

CacheKey cache_key(std::string_view lookup_utf8) {
  return *read_cache_key_hex(md5::hex_digest(lookup_utf8));
}

std::string cache_key_hex(const CacheKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    hex[static_cast<size_t>(15 - i)] = kDigits[(key.high >> (4 * i)) & 0xF];
    hex[static_cast<size_t>(31 - i)] = kDigits[(key.low >> (4 * i)) & 0xF];
  }
  return hex;
}

std::optional<CacheKey> read_cache_key_hex(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  CacheKey key;
  for (size_t i = 0; i < 32; ++i) {
    const int digit = hex_digit(hex[i]);
    if (digit < 0) return std::nullopt;
    uint64_t& half = i < 16 ? key.high : key.low;
    half = (half << 4) | static_cast<uint64_t>(digit);
  }
  return key;
}

AnswerCache::AnswerCache(size_t most_bytes)
    : most_bytes_(most_bytes),
      slot_drops_(new std::atomic<uint64_t>[kSlots]),
      slot_dropped_at_(new std::atomic<int64_t>[kSlots]) {
  for (size_t i = 0; i < kSlots; ++i) {
    slot_drops_[i].store(0, std::memory_order_relaxed);
    slot_dropped_at_[i].store(std::numeric_limits<int64_t>::min(), std::memory_order_relaxed);
  }
}

AnswerCache::Ticket AnswerCache::ticket(const CacheKey& key) const {
  // Read before the store is asked; keep() compares them under the shard's lock.
  return {all_drops_.load(std::memory_order_acquire),
          slot_drops_[slot_of(key)].load(std::memory_order_acquire)};
}

SharedAnswer AnswerCache::find(const CacheKey& key) {
  if (!enabled()) return nullptr;
  Shard& shard = shard_of(key);
  std::lock_guard lock(shard.mutex);
  const auto found = shard.index.find(key);
  if (found == shard.index.end()) return nullptr;
  shard.recent.splice(shard.recent.begin(), shard.recent, found->second);
  return found->second->answer;
}

void AnswerCache::keep(const CacheKey& key, const Ticket& ticket, SharedAnswer answer) {
  if (!enabled() || !answer) return;
  const size_t room = kEntryRoom + answer->objects.capacity();
  const size_t shard_room = most_bytes_ / kShards;
  if (room > shard_room) return;
  Shard& shard = shard_of(key);
  std::lock_guard lock(shard.mutex);
  if (all_drops_.load(std::memory_order_acquire) != ticket.all ||
      slot_drops_[slot_of(key)].load(std::memory_order_acquire) != ticket.key) {
    return;
  }
  const auto found = shard.index.find(key);
  if (found != shard.index.end()) erase(shard, found->second);
  while (!shard.recent.empty() && shard.room + room > shard_room) {
    erase(shard, std::prev(shard.recent.end()));
  }
  shard.recent.push_front({key, std::move(answer), room});
  shard.index.emplace(key, shard.recent.begin());
  shard.room += room;
  bytes_.fetch_add(room, std::memory_order_relaxed);
  entries_.fetch_add(1, std::memory_order_relaxed);
}

void AnswerCache::erase(Shard& shard, std::list<Entry>::iterator entry) {
  shard.room -= entry->room;
  bytes_.fetch_sub(entry->room, std::memory_order_relaxed);
  entries_.fetch_sub(1, std::memory_order_relaxed);
  shard.index.erase(entry->key);
  shard.recent.erase(entry);
}

void AnswerCache::drop(const CacheKey& key) {
  const size_t slot = slot_of(key);
  slot_dropped_at_[slot].store(steady_nanoseconds(Clock::now()), std::memory_order_relaxed);
  Shard& shard = shard_of(key);
  std::lock_guard lock(shard.mutex);
  slot_drops_[slot].fetch_add(1, std::memory_order_acq_rel);
  const auto found = shard.index.find(key);
  if (found != shard.index.end()) erase(shard, found->second);
}

void AnswerCache::drop_all() {
  all_drops_.fetch_add(1, std::memory_order_acq_rel);
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    while (!shard.recent.empty()) erase(shard, shard.recent.begin());
    shard.index = {};
  }
}

bool AnswerCache::dropped_within(const CacheKey& key, Clock::duration time) const {
  const int64_t at = slot_dropped_at_[slot_of(key)].load(std::memory_order_relaxed);
  return at != std::numeric_limits<int64_t>::min() &&
         steady_nanoseconds(Clock::now()) - at <
             std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
}

}  // namespace qv::central
