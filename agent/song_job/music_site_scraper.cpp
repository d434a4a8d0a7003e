/*
 * Scrapes the Last.fm videos page of a track as a fallback source of song candidates. scrape
 * fetches the page through the injected FetchPage, cuts its video list into items and keeps only
 * corvan items. Each item then faces the same checks as plug-in results: the keyword filter,
 * routing and probing through the Resolver, a positive duration and a duration within two minutes
 * of the expected one. first and second share one done_ flag, so whichever runs first does the
 * only scrape. session_page_fetcher supplies the FetchPage that downloads over a qinet session.
 */
#include "agent/song_job/music_site_scraper.h"

#include <cmath>
#include <cstdlib>

#include "agent/scoring.h"
#include "common/download.h"
#include "common/html_decode.h"
#include "common/markers.h"
#include "common/url_coding.h"
#include "platform/address/outside_address.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace qv::agent {
namespace {

// The video list is taken between this marker and the following "</ul>".
constexpr std::u16string_view kListStart = u"<ul class=\"clearit videos  video-list\"";
// Only items carrying this class are kept; the others are skipped before anything is resolved.
constexpr std::u16string_view kCorvanItem = u"class=\"source-corvan";
// Videos whose length differs this much from the song's are not the song.
constexpr int32_t kLargestDifference = 120;

// The list items: what precedes each "</li>" of the video list.
std::vector<std::u16string> list_items(std::u16string_view page) {
  const std::u16string block = text_between(page, kListStart, u"</ul>");
  // Each "</li>" is turned into \x01 so the block can be cut on a single character with
  // split_fields.
  std::vector<std::u16string> items = split_fields(replace_all(block, u"</li>", u"\x01"), u"\x01");
  items.pop_back();  // what follows the last "</li>" is no item
  return items;
}

int32_t preference_weight(std::u16string_view title, std::u16string_view search_text,
                          std::u16string_view resolving_domain) {
  const std::u16string lower_title = text::to_lower(title);
  const std::u16string lower_search = text::to_lower(search_text);
  int32_t weight = 0;
  // Any of the four words found in the title but not in the search text sets the weight to 50. The
  // weights do not add up, so two such words still give 50. Example: the title "Song (Official
  // Audio)" with the search "artist song official" still gets 50 from "audio".
  for (std::u16string_view word : {u"audio", u"official", u"lyrics", u"original"}) {
    if (lower_title.find(word) != std::u16string::npos &&
        lower_search.find(word) == std::u16string::npos) {
      weight = 50;
    }
  }
  // Videos the lunbi plug-in resolves are preferred above all others.
  if (resolving_domain == text::from_ansi(ServerPlugins::known_site_domain("lunbi.so"))) {
    // This overrides the word weight, so a video resolved by lunbi gets 100 whatever its title
    // says.
    weight = 100;
  }
  return weight;
}

}  // namespace

std::u16string track_videos_address(std::u16string_view artist, std::u16string_view title) {
  // Names go in as path segments: a "#", "?", "/", "%" or "+" in one stays part of it.
  return u"http://" + std::u16string(kLastFmWebHost) + u"/music/" + path_segment_name(artist) +
         u"/_/" + path_segment_name(title) + u"/+videos";
}

MusicSiteScraper::MusicSiteScraper(FetchPage fetch_page, Resolver resolver)
    : fetch_page_(std::move(fetch_page)), resolver_(std::move(resolver)) {}

void MusicSiteScraper::first(std::u16string_view search_text, std::u16string_view title,
                             std::u16string_view artist, int32_t expected_seconds,
                             CandidateList& main_list, CandidateList& version_list) {
  scrape(search_text, title, artist, expected_seconds, &main_list, version_list);
}

void MusicSiteScraper::second(std::u16string_view search_text, std::u16string_view title,
                              std::u16string_view artist, int32_t expected_seconds,
                              CandidateList& version_list) {
  scrape(search_text, title, artist, expected_seconds, nullptr, version_list);
}

void MusicSiteScraper::scrape(std::u16string_view search_text, std::u16string_view song_title,
                              std::u16string_view artist, int32_t expected_seconds,
                              CandidateList* main_list, CandidateList& version_list) {
  // done_ is set before the fetch, so a failed download or an empty list still counts as the one
  // scrape, and neither first nor second tries again.
  if (done_) return;
  done_ = true;
  const std::optional<std::u16string> page =
      fetch_page_(track_videos_address(artist, song_title));
  if (!page) return;
  for (const std::u16string& item : list_items(*page)) {
    if (item.find(kCorvanItem) == std::u16string::npos) continue;
    // The video id is the text between "/vi/" and the next "/" in the item's markup; the watch URL
    // is built from it.
    const std::u16string video_id = text_between(item, u"/vi/", u"/");
    const std::u16string page_url = std::u16string(kCorvanWatchPrefix) + video_id;
    // Only URLs that is_outside_web_address accepts go on to routing and probing.
    if (!address::is_outside_web_address(page_url)) continue;
    const std::u16string thumbnail = text_between(item, u"<img src=\"", u"\"");
    std::u16string title =
        text::without_controls(decode_html_text(text_between(item, u"title=\"", u"\"")));
    // The filter runs on the list title first to avoid resolving obvious misses, then again below
    // on the probed name, which may replace the title.
    if (keyword_filter(title, search_text) != 1) continue;
    // Similarity is taken from the list title before any probed name replaces it, and only the
    // main-list candidate uses it.
    const float similar = similarity(title, search_text);

    plugin::SearchSlot* plugin = resolver_.route(page_url);
    // Without a plug-in to route the watch URL to, the item is dropped.
    if (!plugin) continue;
    const ResolvedMedia media = resolver_.resolve(*plugin, page_url, thumbnail, title);
    // An empty description or a duration of zero or less means the probe gave nothing usable.
    if (media.description.empty() || media.figures.duration <= 0) continue;
    // When the probe's description holds a name between "  >" and "<", it replaces the list title
    // for the second filter and for the candidate.
    const std::u16string name = text_between(media.description, u"  >", u"<");
    if (!name.empty()) title = name;
    if (keyword_filter(title, search_text) != 1) continue;
    // Longer and shorter videos are treated alike here: with 240 s expected, a 355 s video gives
    // 115 and stays, while a 360 s one gives 120 and goes.
    const int32_t difference = std::abs(media.figures.duration - expected_seconds);
    if (difference >= kLargestDifference) continue;

    Candidate version;
    version.title = title;
    version.page_url = page_url;
    version.probed_duration = media.figures.duration;
    version.duration_difference = difference;
    // Only first passes a main list. The version record is built first so both records share
    // title, URL and durations, and the main copy adds the listing fields.
    if (main_list) {
      const std::u16string domain = site_domain_of(*plugin);
      Candidate candidate = version;
      candidate.display_text = display_text(domain, title, media.description);
      candidate.all_words = all_words_flag(title, search_text);
      candidate.similarity = similar;
      candidate.preference_weight = preference_weight(title, search_text, domain);
      main_list->push_back(std::move(candidate));
    }
    version_list.push_back(std::move(version));
  }
}

MusicSiteScraper::FetchPage session_page_fetcher(qinet* session) {
  // The session pointer is captured by value and must stay valid for as long as the returned
  // function is called.
  return [session](std::u16string_view url) -> std::optional<std::u16string> {
    DownloadRecord record = new_download_record();
    download_to_memory(session, url, record);
    std::optional<std::u16string> page;
    // A download of no bytes yields nothing, which scrape treats as no page; the record is freed
    // on both paths.
    if (record.length > 0) {
      // The body is always decoded as UTF-8.
      page = text::utf8_to_utf16(
          std::string_view(static_cast<const char*>(record.block), static_cast<size_t>(record.length)));
    }
    free_download_record(record);
    return page;
  };
}

}  // namespace qv::agent
