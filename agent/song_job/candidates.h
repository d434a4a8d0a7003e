// The song job's candidates: one record per accepted video, the listing text of a candidate,
// and the orderings and eliminations that choose among them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agent {

struct Candidate {
  std::u16string title;         // as the plug-in gave it, entities decoded
  std::u16string display_text;  // site domain + "<br>" + title + " <br>  " + probe description
  int32_t preference_weight = 0;
  int32_t probed_duration = 0;      // seconds
  int32_t duration_difference = 0;  // |probed - expected|, seconds
  int32_t mean_deviation = 0;
  float similarity = 0;  // of the title to the search text, 0..1
  int32_t all_words = 0;
  std::u16string page_url;
  int32_t audio_bitrate = 0;  // kb/s
  int32_t non_stereo = 0;     // 1: the probe reported no stereo audio
};

using CandidateList = std::vector<Candidate>;

// The display text of a candidate: domain + "<br>" + title + " <br>  " + description.
std::u16string display_text(std::u16string_view site_domain, std::u16string_view title,
                            std::u16string_view description);

// "<h1>" page "</h1><br>" display text "\n percent: " similarity x 100 with one decimal
// "<br><br>\n".
std::u16string listing_block(const Candidate& candidate);

// When at least one candidate has stereo audio, every one without it goes.
void prefer_stereo(CandidateList& list);

// For each candidate in order, every later one with the same page URL goes.
void remove_duplicate_pages(CandidateList& list);

// Stable sorts, each keeping the order of equal candidates.
void sort_by_preference(CandidateList& list);          // weight, highest first
void sort_by_bitrate(CandidateList& list);             // audio bitrate, highest first
void sort_by_duration_difference(CandidateList& list);  // difference, smallest first

// Without a known duration: while two or more remain, each one's distance to the mean of
// their durations (a 32-bit float mean, distances rounded to the nearest whole second, ties to
// even) orders them (stably) and the last goes. At most one is left.
void keep_closest_to_mean(CandidateList& list);

}  // namespace qv::agent
