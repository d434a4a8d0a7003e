// The chart and track-search threads: they read Last.fm pages and hand the tracks, with their
// covers, one at a time to the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/inet/qinet.h"
#include "ui/core/app/handover.h"
#include "ui/core/lastfm/lastfm_api.h"

namespace qv::ui {

// What the main thread shares with its search threads. It lives as long as the longest of them.
struct SearchChannel {
  qinet* session = nullptr;
  std::u16string api_base;
  SearchGeneration generation{0};
  // How the newest search that ended by itself after its last page ended.
  SearchEnding ending;
  HandoverSlot slot;
  NavigationRequest navigation;
  // Songs whose agent has ended.
  AgentEndings agent_endings;
  // Device pixels per window pixel: covers are taken in the size that fills a row icon.
  double pixel_ratio = 1.0;
  // Turns a cover address into a row picture; load_cover on the session when not set.
  std::function<RowImage(std::u16string_view address)> cover_loader;
  // The pause before a search asks anything, so that typing on cancels it first.
  int start_delay_ms = 200;
  // Search threads started and not yet ended.
  std::atomic<int> running{0};
};

// The thread body: waits start_delay_ms (not at_once), then reads the pages one after the other
// (a page that brings nothing adds nothing; when the first brings no answer of Last.fm's, the
// others are not asked for), hands over every track of the generation it started with, and
// stops as soon as the generation moves on. A search that reads all its pages notes how it
// ended: tracks found, nothing found (Last.fm answered its first page), or Last.fm unreachable.
// How long a page may take is the session's: the program gives Last.fm kLastFmWaitMs.
void run_search(SearchChannel& channel, SearchKind kind, const std::u16string& text,
                int generation, bool at_once = false);

// run_search on a detached thread of its own, counted in channel->running while it runs.
void start_search_thread(std::shared_ptr<SearchChannel> channel, SearchKind kind,
                         std::u16string text, int generation, bool at_once = false);

// How long the program waits for Last.fm (connecting, and between any two bytes of a reply)
// before it counts as out of reach.
inline constexpr uint32_t kLastFmWaitMs = 10000;

}  // namespace qv::ui
