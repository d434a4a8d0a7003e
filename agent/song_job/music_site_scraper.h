// The fallback for songs the site plug-ins find too little for: the Last.fm page of the track
// lists videos its users attached to it; those hosted on the corvan site are resolved and
// probed like any candidate and join the song job's lists. At most one scrape per agent run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/song_job/candidates.h"
#include "agent/song_job/song_resolution.h"

namespace qv::agent {

// The Last.fm web site.
inline constexpr std::u16string_view kLastFmWebHost = u"www.last.fm";
// Where the videos of the corvan site are watched.
inline constexpr std::u16string_view kCorvanWatchPrefix = u"http://www.corvan.example/watch?v=";

// "http://" host "/music/" artist "/_/" title "/+videos", artist and title as path segments
// (path_segment_name: spaces as "+", the rest of what is not a letter or digit percent-encoded).
std::u16string track_videos_address(std::u16string_view artist, std::u16string_view title);

class MusicSiteScraper {
 public:
  // fetch_page: the page's body as UTF-8 text, or nothing when the download got no byte.
  using FetchPage = std::function<std::optional<std::u16string>(std::u16string_view url)>;

  MusicSiteScraper(FetchPage fetch_page, Resolver resolver);

  // The first scraper: appends to the main list (with display text, similarity, all-words flag
  // and preference weight) and to the version list.
  void first(std::u16string_view search_text, std::u16string_view title,
             std::u16string_view artist, int32_t expected_seconds, CandidateList& main_list,
             CandidateList& version_list);
  // The second scraper: appends to the version list only.
  void second(std::u16string_view search_text, std::u16string_view title,
              std::u16string_view artist, int32_t expected_seconds, CandidateList& version_list);

  // True once either scraper has tried, whatever it found.
  bool done() const { return done_; }

 private:
  void scrape(std::u16string_view search_text, std::u16string_view title,
              std::u16string_view artist, int32_t expected_seconds, CandidateList* main_list,
              CandidateList& version_list);

  FetchPage fetch_page_;
  Resolver resolver_;
  bool done_ = false;
};

// The page of an address downloaded with the agent's session into a 65000-byte record.
MusicSiteScraper::FetchPage session_page_fetcher(qinet* session);

}  // namespace qv::agent
