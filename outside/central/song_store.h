// The central server's memory: every resolved song and its versions in an SQLite database.
// Versions of one song gathered over many runs are merged by page address: a page is kept
// once, the newest title and length winning.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "outside/central/link_messages.h"

struct sqlite3;

namespace qv::central {

class SongStore {
 public:
  // ":memory:" keeps nothing after the program ends.
  explicit SongStore(const std::string& path = ":memory:");
  ~SongStore();
  SongStore(const SongStore&) = delete;
  SongStore& operator=(const SongStore&) = delete;

  bool ok() const { return db_ != nullptr; }
  const std::string& error() const { return error_; }

  // Keeps the song and merges its versions. False when the database refused.
  bool add(const SongVersions& song);

  // Up to limit versions of the song with this artist and title, oldest first. The names are
  // compared lower-cased; characters the asker could not spell (beyond code 255, sent as "?")
  // match anything there.
  std::vector<Version> versions(std::u16string_view artist, std::u16string_view title,
                                size_t limit) const;

  // How many songs are kept.
  int64_t song_count() const;

 private:
  bool exec(const char* sql);

  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string error_;
};

// The key a song is found by: lower-cased artist + "  " + title, characters beyond code 255
// written as "?".
std::u16string lookup_key(std::u16string_view lowered_key);

}  // namespace qv::central
