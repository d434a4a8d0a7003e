// The cells through which worker threads reach the main thread: the hand-over slot (one found
// track at a time), the search generation and the navigation request. Each is safe to use from
// any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

// Increased by every real change of the search text; a search compares it with the value it
// started with.
using SearchGeneration = std::atomic<int>;

struct FoundTrack {
  std::u16string artist;
  std::u16string title;
  RowImage image;      // its cover, fetched already; null: the default icon
  int generation = 0;  // of the search that found it; never 0 for a real track
};

class HandoverSlot {
 public:
  // Hands a track over, waiting in 1 ms steps while the slot holds another one. Gives up and
  // returns false as soon as still_wanted() says no (a newer search started meanwhile).
  bool put(FoundTrack track, const std::function<bool()>& still_wanted);

  // The waiting track, emptying the slot; nothing when it is empty.
  std::optional<FoundTrack> take();

 private:
  std::mutex mutex_;
  std::optional<FoundTrack> track_;
};

// How a search ended by itself after its last page.
enum class SearchOutcome {
  found,        // it handed over at least one track
  nothing,      // Last.fm answered and had no track for it
  unreachable,  // Last.fm did not answer (no connection, no reply, or a reply that is none of
                // its own, or one saying it is out of service for now)
};

// The end of the newest search that ended by itself: written by the search threads, read by the
// main loop. An older search that ends after a newer one changes nothing.
class SearchEnding {
 public:
  void set(int generation, SearchOutcome outcome);
  // The outcome when the search of that generation has ended; nothing while it runs.
  std::optional<SearchOutcome> outcome_of(int generation);

 private:
  std::mutex mutex_;
  int generation_ = 0;
  SearchOutcome outcome_ = SearchOutcome::found;
};

// The song entries whose agent has ended, noted by whichever thread sees the agent end and
// taken by the main loop.
class AgentEndings {
 public:
  void add(int entry_id);
  std::vector<int> take();

 private:
  std::mutex mutex_;
  std::vector<int> entry_ids_;
};

// A request to point the browser at an address for a song entry, set by a worker thread and
// carried out by the main loop.
struct Navigation {
  std::u16string url;
  int entry_id = 0;
};

class NavigationRequest {
 public:
  // Replaces a request not carried out yet.
  void set(Navigation navigation);
  std::optional<Navigation> take();

 private:
  std::mutex mutex_;
  std::optional<Navigation> navigation_;
};

}  // namespace qv::ui
