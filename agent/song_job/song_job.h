// The song job: every plug-in searches for the song at once; the titles they hand over are
// judged, the promising ones resolved and their media probed; the top-result phase stops as
// soon as a good enough answer is known (or time runs out), one candidate (or a listing) is
// chosen, and after the answer has gone out the version phase collects alternatives for a few
// more seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/song_job/candidates.h"
#include "agent/media/media_answer.h"
#include "agent/song_job/music_site_scraper.h"
#include "agent/song_job/phase_clock.h"
#include "agent/song_job/search_source.h"
#include "agent/song_job/song_request.h"
#include "agent/song_job/song_resolution.h"
#include "common/agent_progress.h"

namespace qv::agent {

// Milliseconds between two passes over the plug-ins.
inline constexpr int kSongPassPauseMs = 50;
// best_difference when no candidate has been measured yet.
inline constexpr int32_t kNoDifference = 100000;

// Whether the top-result phase stops after a pass (the rules in their order).
bool top_phase_done(bool official, bool duration_known, int32_t best_difference, long elapsed_ms,
                    size_t candidates);
// Whether the version phase stops after a pass.
bool version_phase_done(long elapsed_ms, size_t versions);

// Words of a text as the version phase counts them: the spaces of text + " ".
size_t word_count(std::u16string_view text);

// The lower-case MD5 digest of the lower-cased page URL's 8-bit bytes.
std::string page_digest(std::u16string_view page_url);

// The "SONG 1.0" payload: lower-case(artist + "  " + title), artist and title as received,
// each followed by code 1, then per candidate title, code 2, page URL, code 2, duration,
// code 1.
std::u16string version_payload(std::u16string_view artist, std::u16string_view title,
                               std::u16string_view artist_received,
                               std::u16string_view title_received, const CandidateList& list);

class SongJob {
 public:
  // redirect: where a media link really points (the redirect probe).
  using Redirect = agent::Redirect;
  // resolve_url: job "1"'s answer for a page address (its media/page pair, or empty).
  using ResolveUrl = std::function<std::u16string(std::u16string_view page_url)>;

  // Told what the job is doing (searches ended, candidates measured) whenever that changes.
  using ProgressReport = std::function<void(const AgentProgress& progress)>;

  SongJob(SearchSource& source, Resolver resolver, PhaseClock clock, Redirect redirect,
          MusicSiteScraper scraper);

  void set_progress_report(ProgressReport report) { report_ = std::move(report); }

  // Jobs "2", "3" and "7": searches, the top-result phase and the selection. The answer is
  // the selection listing (listing) or the media/page pair of the chosen candidate.
  std::u16string run_song(const SongRequest& request, bool listing);

  // Job "5": the page of the request resolved as by job "1"; when that gives nothing, the song
  // of the request searched for as by job "3".
  std::u16string run_url(const SongRequest& request, const ResolveUrl& resolve_url);

  // The version phase after the answer has gone out: the "SONG 1.0" payload, or empty. It
  // ends the searches.
  std::u16string run_version_phase();

  const CandidateList& main_list() const { return main_; }
  const CandidateList& version_list() const { return versions_; }

 private:
  void prepare_search(std::u16string_view search_text, std::u16string_view title,
                      std::u16string_view artist);
  void top_result_phase();
  void consider(plugin::SearchSlot& plugin, std::u16string_view record);
  void consider_version(plugin::SearchSlot& plugin, std::u16string_view record);
  std::u16string select(bool listing);
  // Tells the progress report what changed since the last time.
  void report_progress();

  SearchSource& source_;
  Resolver resolver_;
  PhaseClock clock_;
  Redirect redirect_;
  MusicSiteScraper scraper_;
  ProgressReport report_;
  AgentProgress reported_;
  int candidates_checked_ = 0;

  SongRequest request_;
  std::u16string search_text_;
  std::u16string title_;   // lower-cased and trimmed for searched songs
  std::u16string artist_;
  int32_t best_difference_ = kNoDifference;
  std::optional<Candidate> official_;
  CandidateList main_;
  CandidateList versions_;
};

}  // namespace qv::agent
