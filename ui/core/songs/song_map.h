// Every song listed during the run, one entry per artist and title whatever their letter case.
// Entries are never removed; a new search only detaches them from the list rows.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/agent_progress.h"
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
// every one of its addresses (the agent-failed page when its agent could not be started).
// The progress page is the loading page's frame that tells what the agent is doing; it is
// built anew at every request and never cached.
enum class PageKind {
  none = 0,
  loading = 1,
  top_result = 2,
  version_list = 3,
  no_video = 4,
  agent_failed = 5,
  progress = 6,
};

// An agent that was started for a song: it can be stopped (ended at once, its helpers with it).
class AgentControl {
 public:
  virtual ~AgentControl() = default;
  virtual void stop() = 0;
};

// What is known of a song's agent, written by the thread that starts and watches it.
struct AgentState {
  std::shared_ptr<AgentControl> control;  // null until started, or when it could not be
  std::u16string failure;                 // why it could not be started; empty otherwise
  AgentProgress progress;                 // what it said it is doing
  bool running = false;                   // started and not ended yet
};

struct SongEntry {
  int id = 0;  // names the entry in local addresses and the agent's messages; unique per run
  std::u16string artist;
  std::u16string title;
  int row = -1;  // row in the song list; -1 when not listed
  RowImage row_image;
  bool requested = false;    // set when the song was opened the first time
  bool agent_ended = false;  // its agent has ended, or could not be started (main thread only)
  bool stopped = false;      // the user stopped its search (main thread only)
  // A word for the user that the entry's page shows once, when it is built next (main thread
  // only): the web browser that did not start.
  std::u16string notice;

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

  // The agent's state is written by the resolution thread and the agent's watcher alike.
  AgentState agent_copy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return agent_;
  }
  template <typename Change>
  auto change_agent(Change change) {
    std::lock_guard<std::mutex> lock(mutex_);
    return change(agent_);
  }

 private:
  mutable std::mutex mutex_;
  VersionList versions_;
  AgentState agent_;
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
