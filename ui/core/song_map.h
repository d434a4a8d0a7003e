// Every song listed during the run, one entry per artist and title whatever their letter case.
// Entries are never removed; a new search only detaches them from the list rows.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/core/rgba_image.h"

namespace qv::ui {

struct SongEntry {
  int id = 0;  // names the entry in local addresses and the agent's messages; unique per run
  std::u16string artist;
  std::u16string title;
  int row = -1;  // row in the song list; -1 when not listed
  RowImage row_image;
  bool requested = false;  // set when the song was opened the first time
  std::u16string cover_address;
};

class SongMap {
 public:
  SongMap();

  // The entry's key: artist + two spaces + title, lower-cased.
  static std::u16string key(std::u16string_view artist, std::u16string_view title);

  // The entry of artist and title, added (with the next identifier) when there is none.
  // References stay valid for the whole run.
  SongEntry& find_or_add(std::u16string_view artist, std::u16string_view title);

  SongEntry* find(int id);

  // Sets every entry's row to -1.
  void detach_rows();

  size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::u16string, std::unique_ptr<SongEntry>> entries_;
  int next_id_ = 1;
};

}  // namespace qv::ui
