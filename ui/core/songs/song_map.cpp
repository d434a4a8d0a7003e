/*
 * Keeps one heap-allocated SongEntry per case-folded artist and title. The map can rehash, but the
 * entries themselves never move, so references handed out stay valid.
 */
#include "ui/core/songs/song_map.h"

#include "platform/text/lowercase.h"

namespace qv::ui {

SongMap::SongMap() {
  entries_.reserve(512);
}

std::u16string SongMap::key(std::u16string_view artist, std::u16string_view title) {
  return text::to_lower(std::u16string(artist) + u"  " + std::u16string(title));
}

SongEntry& SongMap::find_or_add(std::u16string_view artist, std::u16string_view title) {
  // operator[] inserts an empty pointer for a new key, which is filled here with the next id: 1,
  // 2, 3 and so on.
  std::unique_ptr<SongEntry>& entry = entries_[key(artist, title)];
  if (!entry) {
    entry = std::make_unique<SongEntry>();
    entry->id = next_id_++;
  }
  return *entry;
}

// A linear scan over all entries, because the map is keyed by name and not by id.
SongEntry* SongMap::find(int id) {
  for (auto& [key, entry] : entries_) {
    if (entry->id == id) return entry.get();
  }
  return nullptr;
}

void SongMap::detach_rows() {
  for (auto& [key, entry] : entries_) entry->row = -1;
}

}  // namespace qv::ui
