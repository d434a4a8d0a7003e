/*
 * Runs a song job: it starts searches in every plug-in through a SearchSource, probes their result
 * records into a main list and a version list, and picks an answer. run_song and run_url prepare
 * the search and run the top-result phase, which polls each plug-in's slot until top_phase_done.
 * select then answers from an official video or the ranked main list, calling on the music-site
 * scraper when nothing was found. run_version_phase reuses the title, artist and search text set
 * by the earlier run and keeps reading the running searches into the version list. It then stops
 * them and returns the versions as a delimited payload.
 */
#include "agent/song_job/song_job.h"

#include <cstdlib>

#include "agent/normalise.h"
#include "agent/scoring.h"
#include "common/html_decode.h"
#include "common/markers.h"
#include "platform/md5/md5.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace qv::agent {
namespace {

// A video this much shorter than the song (or more) is not the song.
constexpr int32_t kShortestAllowance = 30;
// An official video below this audio bitrate does not end the search on its own.
constexpr int32_t kOfficialBitrate = 90;

std::u16string decimal(int64_t value) {
  return text::from_ansi(std::to_string(value));
}

}  // namespace

// An official video ends the phase at once. With a known duration, a best difference of 2 s ends
// it after 2 s; 5 s needs three candidates after 6 s, or 10 s; before 6 s only 100 candidates end
// it. Without a known duration, three candidates after 1.5 s, six after 6 s, or 10 s end it.
bool top_phase_done(bool official, bool duration_known, int32_t best_difference, long elapsed_ms,
                    size_t candidates) {
  if (official) return true;
  if (duration_known) {
    if (best_difference <= 1) return true;
    if (elapsed_ms > 2000 && best_difference <= 3) return true;
    if (elapsed_ms > 6000) return candidates >= 3 || elapsed_ms > 10000;
    return candidates >= 100;
  }
  if (elapsed_ms > 1500 && candidates >= 3) return true;
  return elapsed_ms > 6000 && (candidates >= 6 || elapsed_ms > 10000);
}

// Between 3 s and 6 s more than three versions are needed; after 6 s, or with more than five
// versions at any time, the phase ends.
bool version_phase_done(long elapsed_ms, size_t versions) {
  if (elapsed_ms > 3000 && versions > 3) return true;
  if (elapsed_ms > 6000 || versions > 5) return true;
  return elapsed_ms > 10000;
}

// One space is appended and the spaces are counted, so "a b" gives 2 and an empty text gives 1.
size_t word_count(std::u16string_view text) {
  return count_of(std::u16string(text) + u" ", u" ");
}

std::string page_digest(std::u16string_view page_url) {
  // The URL is lowercased before hashing, so URLs that differ only in case give the same hex
  // digest, and the exclusion list is searched for that digest.
  return md5::hex_digest(text::to_ansi(text::to_lower(page_url)));
}

std::u16string version_payload(std::u16string_view artist, std::u16string_view title,
                               std::u16string_view artist_received,
                               std::u16string_view title_received, const CandidateList& list) {
  // The first field holds the job's lowercased artist and title joined by two spaces. Fields end
  // with \x01, and a candidate's title, URL and duration are separated by \x02.
  std::u16string payload = text::to_lower(std::u16string(artist) + u"  " + std::u16string(title));
  payload += u'\x01';
  payload += artist_received;
  payload += u'\x01';
  payload += title_received;
  payload += u'\x01';
  for (const Candidate& c : list) {
    payload += c.title + u'\x02' + c.page_url + u'\x02' + decimal(c.probed_duration) + u'\x01';
  }
  return payload;
}

SongJob::SongJob(SearchSource& source, Resolver resolver, PhaseClock clock, Redirect redirect,
                 MusicSiteScraper scraper)
    : source_(source),
      resolver_(std::move(resolver)),
      clock_(std::move(clock)),
      redirect_(std::move(redirect)),
      scraper_(std::move(scraper)) {}

void SongJob::prepare_search(std::u16string_view search_text, std::u16string_view title,
                             std::u16string_view artist) {
  title_ = trim_spaces(text::to_lower(title));
  artist_ = trim_spaces(text::to_lower(artist));
  // The searched text may differ from the request's; the same text is used later for filtering and
  // similarity.
  search_text_ = search_text_alias(search_text);
  source_.start_search(search_text_);
  // The clock starts after the searches are launched, so phase time counts from the launch.
  clock_.start();
  // best_difference_ starts at kNoDifference and only goes down, through std::min in consider.
  best_difference_ = kNoDifference;
  official_.reset();
}

std::u16string SongJob::run_song(const SongRequest& request, bool listing) {
  request_ = request;
  prepare_search(request.search_text, request.title_received, request.artist_received);
  top_result_phase();
  return select(listing);
}

std::u16string SongJob::run_url(const SongRequest& request, const ResolveUrl& resolve_url) {
  request_ = request;
  // The exclusion list is cleared on both paths, so a URL request never drops pages by digest.
  request_.exclusion_list.clear();
  const std::u16string answer = resolve_url(request.page_url);
  // A non-empty answer from resolving the URL directly skips the search; the fields are then
  // stored as received, without lowercasing or aliasing.
  if (!answer.empty()) {
    // Nothing is searched: the version phase has only the music site to go by.
    search_text_ = request.search_text;
    title_ = request.title_received;
    artist_ = request.artist_received;
    return answer;
  }
  prepare_search(request.search_text, request.title_received, request.artist_received);
  top_result_phase();
  return select(false);
}

void SongJob::top_result_phase() {
  do {
    for (size_t i = 0; i < source_.size(); ++i) {
      plugin::SearchSlot& plugin = source_.record(i);
      const std::optional<std::u16string> record = source_.waiting_result(plugin);
      if (!record) continue;
      // An empty record is still handed back, with its block cleared, so the plug-in can write its
      // next one.
      if (!record->empty()) consider(plugin, *record);
      source_.hand_back(plugin, true);
    }
    report_progress();
    // The phase test comes after a full pass and pause, so at least one pass always happens.
    clock_.pause(kSongPassPauseMs);
  } while (!top_phase_done(official_.has_value(), request_.duration_known, best_difference_,
                           clock_.elapsed_ms(), main_.size()));
}

void SongJob::consider(plugin::SearchSlot& plugin, std::u16string_view record) {
  const std::u16string title = record_title(record);
  const float similar = similarity(title, search_text_);
  // Similarity must be strictly above 0.6; exactly 0.6 is rejected.
  if (keyword_filter(title, search_text_) != 1 || !(similar > 0.6f)) return;
  const std::u16string page_url = record_page_url(record);
  if (page_url.empty()) return;
  // A digest only has to appear somewhere in the exclusion text to match.
  if (!request_.exclusion_list.empty() &&
      request_.exclusion_list.find(text::from_ansi(page_digest(page_url))) != std::u16string::npos) {
    return;
  }
  const ResolvedMedia media =
      resolver_.resolve(plugin, page_url, trim_spaces(field_at(record, u"\n", 4)), title);
  // The counter goes up once the probe is made, whether or not the candidate is kept.
  ++candidates_checked_;
  const int32_t probed = media.figures.duration;
  // Only videos 30 s or more shorter than expected are dropped: with 240 s expected, 210 s gives
  // 30 and goes, while 300 s stays with a difference of 60.
  if (media.description.empty() || probed <= 0 ||
      request_.expected_seconds - probed >= kShortestAllowance) {
    return;
  }
  const int32_t difference = std::abs(probed - request_.expected_seconds);
  // The best difference covers every accepted candidate, including ones that prefer_stereo later
  // removes.
  best_difference_ = std::min(best_difference_, difference);

  Candidate candidate;
  candidate.title = title;
  candidate.display_text = display_text(site_domain_of(plugin), title, media.description);
  candidate.probed_duration = probed;
  candidate.duration_difference = difference;
  candidate.similarity = similar;
  candidate.page_url = page_url;
  candidate.audio_bitrate = media.figures.audio_bitrate;
  candidate.non_stereo = media.figures.non_stereo;
  main_.push_back(candidate);

  Candidate version;
  version.title = title;
  version.page_url = page_url;
  version.probed_duration = probed;
  version.duration_difference = difference;
  version.audio_bitrate = candidate.audio_bitrate;
  version.non_stereo = candidate.non_stereo;
  versions_.push_back(std::move(version));

  // A title with the official marker and a bitrate above 90 kb/s replaces any earlier pick, so the
  // latest such video wins and ends the phase.
  if (candidate.audio_bitrate > kOfficialBitrate && official_marker(title) == 1) {
    official_ = candidate;
  }
}

void SongJob::report_progress() {
  if (!report_) return;
  AgentProgress now;
  now.sites = static_cast<int>(source_.size());
  // Each bool adds 0 or 1, so this counts the searches that have ended.
  for (size_t i = 0; i < source_.size(); ++i) now.sites_searched += source_.search_ended(i);
  now.candidates_checked = candidates_checked_;
  // Progress is reported only when it changes, so passes with nothing new send no report.
  if (now == reported_) return;
  reported_ = now;
  report_(now);
}

std::u16string SongJob::select(bool listing) {
  // Because prefer_stereo never empties a non-empty list, the scraper runs only when no candidate
  // at all was found.
  prefer_stereo(main_);
  if (main_.empty()) {
    // The scraper does nothing if it has already run.
    scraper_.first(search_text_, title_, artist_, request_.expected_seconds, main_, versions_);
  }
  std::u16string answer;
  // The official pick answers on its own, since it is a copy kept even if prefer_stereo removed it
  // from the main list.
  if (official_) {
    answer = listing_block(*official_);
  } else if (!main_.empty()) {
    remove_duplicate_pages(main_);
    sort_by_preference(main_);
    // With a known duration, the three stable sorts make duration difference the main key, then
    // higher bitrate, then weight, and every candidate is listed.
    if (request_.duration_known) {
      sort_by_bitrate(main_);
      sort_by_duration_difference(main_);
      for (const Candidate& c : main_) answer += listing_block(c);
    } else {
      // Without a known duration, only the candidate closest to the mean duration is listed.
      keep_closest_to_mean(main_);
      answer = listing_block(main_.front());
    }
  }
  // Outside listing mode, the answer is passed on together with the URL between its first "<h1>"
  // and "</h1>".
  return listing ? answer
                 : media_page_pair(redirect_, answer, text_between(answer, u"<h1>", u"</h1>"));
}

std::u16string SongJob::run_version_phase() {
  // Only the clock restarts for this phase; the searches keep handing records through the same
  // slots.
  clock_.start();
  do {
    for (size_t i = 0; i < source_.size(); ++i) {
      plugin::SearchSlot& plugin = source_.record(i);
      const std::optional<std::u16string> record = source_.waiting_result(plugin);
      if (!record) continue;
      if (!record->empty()) consider_version(plugin, *record);
      // Unlike in the top phase, the slot is handed back without clearing its block.
      source_.hand_back(plugin, false);
    }
    report_progress();
    clock_.pause(kSongPassPauseMs);
  } while (!version_phase_done(clock_.elapsed_ms(), versions_.size()));

  // The searches are stopped before scraping and choosing, so no slot is read after this point.
  source_.stop_searches();
  // With fewer than two versions the scraper adds its own; if it already ran in select, it does
  // nothing.
  if (versions_.size() < 2) {
    scraper_.second(search_text_, title_, artist_, request_.expected_seconds, versions_);
  }
  remove_duplicate_pages(versions_);

  const CandidateList* chosen = nullptr;
  // A sorted copy is used so versions_ keeps arrival order; the copy is ordered by duration
  // difference, with ties broken by higher bitrate.
  CandidateList ordered = versions_;
  if (!ordered.empty()) {
    sort_by_bitrate(ordered);
    sort_by_duration_difference(ordered);
    chosen = &ordered;
  } else if (!main_.empty()) {
    // With no versions, the main list as select left it is used instead.
    chosen = &main_;
  }
  if (!chosen) return {};
  return version_payload(artist_, title_, request_.artist_received, request_.title_received,
                         *chosen);
}

void SongJob::consider_version(plugin::SearchSlot& plugin, std::u16string_view record) {
  const std::u16string title = record_title(record);
  const float similar = similarity(title, search_text_);
  if (keyword_filter(title, search_text_) != 1) return;
  const size_t title_words = word_count(title);
  const size_t search_words = word_count(search_text_);
  const bool long_enough = title_words + 1 >= search_words;
  // A title at most one word shorter than the search needs a similarity of 0.6, a shorter one only
  // 0.2: with a 5-word search and a 3-word title, 3 + 1 < 5, so 0.2 is enough.
  if (!(long_enough ? similar >= 0.6f : similar >= 0.2f)) return;
  const std::u16string page_url = record_page_url(record);
  if (page_url.empty()) return;
  const ResolvedMedia media =
      resolver_.resolve(plugin, page_url, trim_spaces(field_at(record, u"\n", 4)), title);
  ++candidates_checked_;
  const int32_t probed = media.figures.duration;
  // A zero duration, or one 30 s or more below the expected length, drops the version.
  if (media.description.empty() || probed == 0 ||
      request_.expected_seconds - probed >= kShortestAllowance) {
    return;
  }
  Candidate version;
  version.title = title;
  version.page_url = page_url;
  version.probed_duration = probed;
  version.duration_difference = std::abs(probed - request_.expected_seconds);
  version.audio_bitrate = media.figures.audio_bitrate;
  version.non_stereo = media.figures.non_stereo;
  versions_.push_back(std::move(version));
}

}  // namespace qv::agent
