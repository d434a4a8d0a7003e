/*
 * Runs one Last.fm search per detached thread and hands its tracks to the main thread through the
 * shared SearchChannel. start_search_thread counts the thread in running, and its copy of the
 * shared pointer keeps the channel alive. run_search waits, downloads each page, reads its tracks,
 * fetches each cover and puts every track into the slot. Whether channel.generation still equals
 * the search's own is checked after the pause and after each cover, and the same test is passed to
 * slot.put, so a newer search stops an older one. Only a search that reaches its end writes its
 * outcome to ending.
 */
#include "ui/core/lastfm/lastfm_search.h"

#include <chrono>
#include <thread>

#include "ui/core/lastfm/cover_loader.h"
#include "ui/core/lastfm/lastfm_reply.h"

namespace qv::ui {

void run_search(SearchChannel& channel, SearchKind kind, const std::u16string& text,
                int generation, bool at_once) {
  const auto current = [&channel, generation] { return channel.generation.load() == generation; };
  if (!at_once) std::this_thread::sleep_for(std::chrono::milliseconds(channel.start_delay_ms));
  if (!current()) return;
  bool answered = false;
  bool handed_over = false;
  for (int page = 1; page <= page_count(kind); ++page) {
    const std::u16string reply =
        download_text(channel.session, page_url(channel.api_base, kind, text, page));
    // Only the first page decides whether Last.fm answered; a later page that fails just yields no
    // tracks.
    if (page == 1) answered = lastfm_answered(reply);
    // A Last.fm that did not answer the first page is not asked for the others: the list says
    // so at once instead of after every page's wait.
    if (page == 1 && !answered) break;
    for (ReplyTrack& track : read_reply_tracks(reply, kind, icon_pixels(channel.pixel_ratio))) {
      RowImage image;
      // A track without an address keeps a null image, the default icon; the generation is checked
      // only after the cover download, which can take long.
      if (!track.cover_address.empty()) {
        image = channel.cover_loader ? channel.cover_loader(track.cover_address)
                                     : load_cover(channel.session, track.cover_address);
      }
      if (!current()) return;
      FoundTrack found{std::move(track.artist), std::move(track.title), std::move(image),
                       generation};
      // A refused hand-over ends the thread without writing an outcome, as the generation checks
      // above do.
      if (!channel.slot.put(std::move(found), current)) return;
      handed_over = true;
    }
  }
  // Found wins over answered: if the first page answers with no tracks and the second brings one,
  // the outcome is found; if the first page is not Last.fm's, it is unreachable.
  channel.ending.set(generation, handed_over ? SearchOutcome::found
                                 : answered  ? SearchOutcome::nothing
                                             : SearchOutcome::unreachable);
}

void start_search_thread(std::shared_ptr<SearchChannel> channel, SearchKind kind,
                         std::u16string text, int generation, bool at_once) {
  // Raised before the thread starts, so running already counts it when this call returns.
  ++channel->running;
  std::thread([channel = std::move(channel), kind, text = std::move(text), generation, at_once] {
    run_search(*channel, kind, text, generation, at_once);
    --channel->running;
  }).detach();
}

}  // namespace qv::ui
