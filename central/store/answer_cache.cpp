/*
 * Caches packed answers by 128-bit keys taken from an MD5 hex digest, split across shards that
 * each have their own mutex. Each shard is an open-addressed table with linear probing, kept at
 * most three quarters full. Eviction uses a clock hand and a used bit, within a byte share of
 * most_bytes / kShards. That share counts the table itself and each answer's malloc footprint.
 * Drop counters, global and per key slot, are read into a Ticket before the store is asked; keep()
 * discards an answer if a drop happened in between, and dropped_within reports recent drops.
 */
#include "central/store/answer_cache.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/md5/md5.h"

namespace qv::central {
namespace {

// Slots a shard's table starts with, and how full it may be (three quarters).
constexpr size_t kFirstSlots = 64;
// What malloc keeps beside an allocation's usable bytes.
constexpr size_t kAllocationRoom = 16;

int64_t steady_nanoseconds(AnswerCache::Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Three quarters: with 64 slots, 48 entries fit and a 49th is too full (196 > 192).
bool too_full(size_t filled, size_t slots) {
  return filled * 4 > slots * 3;
}

// Each allocation begins with a 4-byte length in host byte order, followed by the packed bytes.
uint32_t answer_length(const char* answer) {
  uint32_t length = 0;
  std::memcpy(&length, answer, sizeof length);
  return length;
}

size_t answer_room(const char* answer) {
  // The budget counts what malloc really gave plus its own overhead, not just the bytes asked for.
  return malloc_usable_size(const_cast<char*>(answer)) + kAllocationRoom;
}

}  // namespace

CacheKey cache_key(std::string_view lookup_utf8) {
  // Relies on hex_digest giving 32 lower-case hex digits; other input would leave the optional
  // empty.
  return *read_cache_key_hex(md5::hex_digest(lookup_utf8));
}

std::string cache_key_hex(const CacheKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    // The first 16 digits come from high and the last 16 from low, most significant first: high =
    // 0x1 puts '1' at index 15.
    hex[static_cast<size_t>(15 - i)] = kDigits[(key.high >> (4 * i)) & 0xF];
    hex[static_cast<size_t>(31 - i)] = kDigits[(key.low >> (4 * i)) & 0xF];
  }
  return hex;
}

std::optional<CacheKey> read_cache_key_hex(std::string_view hex) {
  // Only lower-case digits are accepted, matching what cache_key_hex writes.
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

AnswerCache::AnswerCache(size_t most_bytes, std::chrono::milliseconds greatest_age)
    : most_bytes_(most_bytes),
      greatest_age_ms_(static_cast<uint32_t>(greatest_age.count())),
      slot_drops_(new std::atomic<uint64_t>[kSlots]),
      slot_dropped_at_(new std::atomic<int64_t>[kSlots]) {
  for (size_t i = 0; i < kSlots; ++i) {
    slot_drops_[i].store(0, std::memory_order_relaxed);
    // The smallest int64_t marks a slot never dropped.
    slot_dropped_at_[i].store(std::numeric_limits<int64_t>::min(), std::memory_order_relaxed);
  }
  // Drop counters exist even when the cache is disabled, so tickets and dropped_within still work;
  // no tables are made.
  if (!enabled()) return;
  for (Shard& shard : shards_) {
    shard.slots.resize(kFirstSlots);
    // Each empty table already counts against its shard's room.
    add_room(shard, static_cast<int64_t>(table_room(kFirstSlots)));
  }
}

AnswerCache::~AnswerCache() {
  for (Shard& shard : shards_) {
    for (Slot& slot : shard.slots) std::free(slot.answer);
  }
}

AnswerCache::Ticket AnswerCache::ticket(const CacheKey& key) const {
  // Read before the store is asked; keep() compares them under the shard's lock.
  return {all_drops_.load(std::memory_order_acquire),
          slot_drops_[slot_of(key)].load(std::memory_order_acquire)};
}

std::optional<size_t> AnswerCache::position(const Shard& shard, const CacheKey& key) const {
  if (shard.slots.empty()) return std::nullopt;
  const size_t mask = shard.slots.size() - 1;
  // The loop always reaches an empty slot because too_full keeps at least a quarter of the slots
  // free.
  for (size_t at = home(shard, key);; at = (at + 1) & mask) {
    const Slot& slot = shard.slots[at];
    if (!slot.answer) return std::nullopt;
    if (slot.key == key) return at;
  }
}

uint32_t AnswerCache::now() const {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began_).count());
}

bool AnswerCache::find(const CacheKey& key,
                       const std::function<void(std::string_view packed)>& use) {
  if (!enabled()) return false;
  Shard& shard = shard_of(key);
  std::lock_guard lock(shard.mutex);
  const std::optional<size_t> at = position(shard, key);
  if (!at) return false;
  Slot& slot = shard.slots[*at];
  // Stale entries are erased when found, not in the background.
  if (now() - slot.kept_at > greatest_age_ms_) {
    erase(shard, *at);
    return false;
  }
  // The used flag gives the entry one pass of evict_one's clock hand.
  slot.used = true;
  // use runs under the shard's lock, and the view lives only until it returns.
  use(std::string_view(slot.answer + sizeof(uint32_t), answer_length(slot.answer)));
  return true;
}

void AnswerCache::add_room(Shard& shard, int64_t change) {
  shard.room = static_cast<size_t>(static_cast<int64_t>(shard.room) + change);
  if (change >= 0) {
    bytes_.fetch_add(static_cast<size_t>(change), std::memory_order_relaxed);
  } else {
    bytes_.fetch_sub(static_cast<size_t>(-change), std::memory_order_relaxed);
  }
}

void AnswerCache::erase(Shard& shard, size_t at) {
  const size_t mask = shard.slots.size() - 1;
  add_room(shard, -static_cast<int64_t>(answer_room(shard.slots[at].answer)));
  std::free(shard.slots[at].answer);
  shard.slots[at] = Slot{};
  --shard.filled;
  entries_.fetch_sub(1, std::memory_order_relaxed);
  // Entries after the hole that would no longer be found move back into it.
  for (size_t next = (at + 1) & mask; shard.slots[next].answer; next = (next + 1) & mask) {
    const size_t wanted = home(shard, shard.slots[next].key);
    const bool between = at <= next ? (wanted > at && wanted <= next)
                                    : (wanted > at || wanted <= next);
    if (between) continue;
    shard.slots[at] = shard.slots[next];
    shard.slots[next] = Slot{};
    at = next;
  }
}

void AnswerCache::evict_one(Shard& shard) {
  const size_t mask = shard.slots.size() - 1;
  // Two turns of the table are enough: the first clears every used flag, so the second finds an
  // unused entry.
  for (size_t turns = 0; turns < 2 * shard.slots.size() && shard.filled > 0; ++turns) {
    Slot& slot = shard.slots[shard.hand];
    if (slot.answer && !slot.used) {
      erase(shard, shard.hand);
      return;
    }
    slot.used = false;
    shard.hand = (shard.hand + 1) & mask;
  }
}

// Twice the slots, when the share allows it.
bool AnswerCache::grow(Shard& shard, size_t share) {
  const size_t size = shard.slots.size() * 2;
  // The budget check replaces the old table's room with the new table's room before anything is
  // allocated.
  if (shard.room - table_room(shard.slots.size()) + table_room(size) > share) return false;
  std::vector<Slot> old(size);
  old.swap(shard.slots);
  const size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (!slot.answer) continue;
    size_t at = home(shard, slot.key);
    while (shard.slots[at].answer) at = (at + 1) & mask;
    shard.slots[at] = slot;
  }
  // Slot positions change when the table grows, so the hand starts over.
  shard.hand = 0;
  add_room(shard, static_cast<int64_t>(table_room(size)) - static_cast<int64_t>(table_room(old.size())));
  return true;
}

void AnswerCache::keep(const CacheKey& key, const Ticket& ticket, std::string_view packed) {
  if (!enabled() || packed.size() > std::numeric_limits<uint32_t>::max()) return;
  const size_t share = most_bytes_ / kShards;
  Shard& shard = shard_of(key);
  std::lock_guard lock(shard.mutex);
  // A drop since the ticket was taken means this answer may be stale, so it is not kept.
  if (all_drops_.load(std::memory_order_acquire) != ticket.all ||
      slot_drops_[slot_of(key)].load(std::memory_order_acquire) != ticket.key) {
    return;
  }
  if (const std::optional<size_t> at = position(shard, key)) erase(shard, *at);
  auto* answer = static_cast<char*>(std::malloc(sizeof(uint32_t) + packed.size()));
  if (!answer) return;
  const uint32_t length = static_cast<uint32_t>(packed.size());
  std::memcpy(answer, &length, sizeof length);
  std::memcpy(answer + sizeof length, packed.data(), packed.size());
  const size_t room = answer_room(answer);
  // An answer that would not fit even beside the smallest table is never kept.
  if (room + table_room(kFirstSlots) > share) {
    std::free(answer);
    return;
  }
  // Room first (older answers go), then a place in the table (a larger table, or older
  // answers going).
  while (shard.filled > 0 && shard.room + room > share) evict_one(shard);
  // grow gets the share minus this answer, so the answer still fits once the table has grown.
  while (too_full(shard.filled + 1, shard.slots.size()) && !grow(shard, share - room)) {
    if (shard.filled == 0) break;
    evict_one(shard);
  }
  // Eviction may have emptied the shard without making enough room; in that case the answer is
  // discarded.
  if (shard.room + room > share || too_full(shard.filled + 1, shard.slots.size())) {
    std::free(answer);
    return;
  }
  const size_t mask = shard.slots.size() - 1;
  size_t at = home(shard, key);
  while (shard.slots[at].answer) at = (at + 1) & mask;
  shard.slots[at] = Slot{key, answer, now(), false};
  ++shard.filled;
  add_room(shard, static_cast<int64_t>(room));
  entries_.fetch_add(1, std::memory_order_relaxed);
}

void AnswerCache::drop(const CacheKey& key) {
  const size_t slot = slot_of(key);
  // The time is stored before the lock is taken; the counter is raised under the lock, so a keep()
  // of this key either finishes first or sees the changed counter.
  slot_dropped_at_[slot].store(steady_nanoseconds(Clock::now()), std::memory_order_relaxed);
  Shard& shard = shard_of(key);
  std::lock_guard lock(shard.mutex);
  slot_drops_[slot].fetch_add(1, std::memory_order_acq_rel);
  if (const std::optional<size_t> at = position(shard, key)) erase(shard, *at);
}

void AnswerCache::empty(Shard& shard) {
  for (Slot& slot : shard.slots) {
    if (!slot.answer) continue;
    add_room(shard, -static_cast<int64_t>(answer_room(slot.answer)));
    std::free(slot.answer);
    entries_.fetch_sub(1, std::memory_order_relaxed);
  }
  // The room moves from the current table size back to the first size.
  add_room(shard, static_cast<int64_t>(table_room(kFirstSlots)) -
                      static_cast<int64_t>(table_room(shard.slots.size())));
  std::vector<Slot>(kFirstSlots).swap(shard.slots);
  shard.filled = 0;
  shard.hand = 0;
}

void AnswerCache::drop_all() {
  // Raised even when disabled, so tickets taken earlier still fail.
  all_drops_.fetch_add(1, std::memory_order_acq_rel);
  if (!enabled()) return;
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    empty(shard);
  }
}

bool AnswerCache::dropped_within(const CacheKey& key, Clock::duration time) const {
  const int64_t at = slot_dropped_at_[slot_of(key)].load(std::memory_order_relaxed);
  // False for a slot never dropped. Keys sharing a slot share its drop time.
  return at != std::numeric_limits<int64_t>::min() &&
         steady_nanoseconds(Clock::now()) - at <
             std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
}

}  // namespace qv::central
