// Every song listed during the run, one entry per artist and title whatever their letter case.
// Entries are never removed; a new search only detaches them from the list rows.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

// One video of a song: its page address, title and length.
struct Version {
  std::u16string address;
  std::u16string title;
  int seconds = 0;
};

// Slot 0 holds the top result, slots 1 to 99 the versions.
inline constexpr int kVersionSlots = 100;

struct VersionList {
  std::array<Version, kVersionSlots> slot;  // not "slots": Qt takes that word
  int count = 1;       // the next free slot: one more than the number of stored versions
  bool final = false;  // complete: later agent messages change nothing

  const Version& top_result() const { return slot[0]; }
  // A top result or at least one version with an address.
  bool has_video() const {
    if (!slot[0].address.empty()) return true;
    for (int n = 1; n < count && n < kVersionSlots; ++n) {
      if (!slot[static_cast<size_t>(n)].address.empty()) return true;
    }
    return false;
  }
};

// The cached page of an entry, by the kind of page it is. A song whose agent ended without
// finding anything, and for which the central server knew nothing, gets the no-video page at
// every one of its addresses.
enum class PageKind { none = 0, loading = 1, top_result = 2, version_list = 3, no_video = 4 };

struct SongEntry {
  int id = 0;  // names the entry in local addresses and the agent's messages; unique per run
  std::u16string artist;
  std::u16string title;
  int row = -1;  // row in the song list; -1 when not listed
  RowImage row_image;
  bool requested = false;    // set when the song was opened the first time
  bool agent_ended = false;  // its agent has ended, or could not be started (main thread only)

  // The last page built for the entry (main thread only): its kind and the reply's bytes.
  PageKind page_kind = PageKind::none;
  std::string page;
  // The reply with its cover (the row picture as PNG), made when first asked for (main thread
  // only); empty while it is not made.
  std::string cover_page;

  // The versions are written by the resolution threads and the main thread alike.
  VersionList versions_copy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return versions_;
  }
  // Runs change(versions) under the entry's lock; returns what it returns.
  template <typename Change>
  auto change_versions(Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    return change(versions_);
  }

 private:
  mutable std::mutex mutex_;
  VersionList versions_;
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
