/*
 * Builds the listing text of song-job candidates and applies the eliminations and orderings that
 * choose among them, each working in place on a CandidateList. The sorts are stable, so when
 * several run in turn the last one becomes the main key and the earlier ones break its ties. The
 * order in which the caller applies them therefore decides the ranking.
 */
#include "agent/song_job/candidates.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <set>

#include "platform/text/encoding.h"

namespace qv::agent {

std::u16string display_text(std::u16string_view site_domain, std::u16string_view title,
                            std::u16string_view description) {
  return std::u16string(site_domain) + u"<br>" + std::u16string(title) + u" <br>  " +
         std::u16string(description);
}

std::u16string listing_block(const Candidate& candidate) {
  char percent[32];
  // The product is formed in float and then widened for printf, so a similarity of 0.5 prints as
  // "50.0"; the 32-byte buffer holds any one-decimal value in the 0..100 range.
  std::snprintf(percent, sizeof percent, "%.1f", static_cast<double>(candidate.similarity * 100.0f));
  return u"<h1>" + candidate.page_url + u"</h1><br>" + candidate.display_text + u"\n percent: " +
         text::from_ansi(percent) + u"<br><br>\n";
}

void prefer_stereo(CandidateList& list) {
  // Stereo shows as non_stereo == 0; if no candidate has it, the list is left whole instead of
  // being emptied.
  const bool any_stereo =
      std::any_of(list.begin(), list.end(), [](const Candidate& c) { return c.non_stereo == 0; });
  if (!any_stereo) return;
  // Only the value 1 is removed, so a non-empty list never becomes empty here.
  std::erase_if(list, [](const Candidate& c) { return c.non_stereo == 1; });
}

void remove_duplicate_pages(CandidateList& list) {
  std::set<std::u16string> seen;
  // insert reports false in .second for a URL already in the set, so the first occurrence in list
  // order stays and later ones go; URLs are compared exactly, case included.
  std::erase_if(list, [&seen](const Candidate& c) { return !seen.insert(c.page_url).second; });
}

void sort_by_preference(CandidateList& list) {
  std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
    return a.preference_weight > b.preference_weight;
  });
}

void sort_by_bitrate(CandidateList& list) {
  std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
    return a.audio_bitrate > b.audio_bitrate;
  });
}

void sort_by_duration_difference(CandidateList& list) {
  std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
    return a.duration_difference < b.duration_difference;
  });
}

void keep_closest_to_mean(CandidateList& list) {
  // Each pass recomputes the mean over the survivors, so removing an outlier moves the mean for
  // the next pass; an empty or one-item list is left as it is. Example: durations 200, 210, 300
  // give mean 236.67 and deviations 37, 27, 63, and 300 goes. The mean is then 205 with deviations
  // 5 and 5, the stable sort keeps 210 before 200, and 200 goes, leaving 210.
  while (list.size() >= 2) {
    float sum = 0;
    for (const Candidate& c : list) sum += static_cast<float>(c.probed_duration);
    const float mean = sum / static_cast<float>(list.size());
    for (Candidate& c : list) {
      // nearbyint rounds in the current mode: to nearest, ties to even.
      c.mean_deviation =
          static_cast<int32_t>(std::nearbyint(std::fabs(static_cast<float>(c.probed_duration) - mean)));
    }
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
      return a.mean_deviation < b.mean_deviation;
    });
    // After the ascending sort the farthest candidate is last; among equally far ones, the one
    // later in the current order goes.
    list.pop_back();
  }
}

}  // namespace qv::agent
