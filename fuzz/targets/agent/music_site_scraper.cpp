// The Last.fm track video page as the music-site scraper reads it: the video list, each corvan
// item's id, thumbnail and title, and what the probe says of the media the item resolves to.
// Both scrapers run (the first one with the main list, the second on a fresh scraper).
//
// Input: the page, then the media description the items resolve to and the inspector's reports,
// parted by 0x1E (every item resolves to the same description; the reports are used up in
// order).
#include "agent/song_job/music_site_scraper.h"
#include "fuzz/support/fuzz_input.h"

namespace {

using namespace qv::agent;

void scrape(const std::vector<std::string_view>& parts, bool first) {
  const std::u16string page = qv::fuzz::page_text(parts[0]);
  const std::u16string description = parts.size() > 1 ? qv::fuzz::page_text(parts[1]) : u"";
  size_t next_report = 2;
  qv::plugin::SearchSlot slot{};
  Resolver resolver;
  resolver.route = [&slot](std::u16string_view) { return &slot; };
  resolver.resolve = [&](qv::plugin::SearchSlot&, std::u16string_view, std::u16string_view,
                         std::u16string_view title) {
    ResolvedMedia media;
    media.description = probe_media(description, title, media.figures, [&](std::u16string_view) {
      return next_report < parts.size() ? qv::text::from_ansi(parts[next_report++])
                                        : std::u16string();
    });
    return media;
  };
  MusicSiteScraper scraper(
      [&page](std::u16string_view) -> std::optional<std::u16string> { return page; }, resolver);
  CandidateList main_list, versions;
  if (first) {
    scraper.first(u"the lanterns paper moon parade", u"paper moon parade", u"the lanterns", 232,
                  main_list, versions);
  } else {
    scraper.second(u"Paper Moon Parade The Lanterns", u"Paper Moon Parade", u"The Lanterns", 0,
                   versions);
  }
  QV_FUZZ_CHECK(scraper.done());
  QV_FUZZ_CHECK(main_list.size() <= versions.size());
  for (const Candidate& candidate : versions) {
    QV_FUZZ_CHECK(candidate.page_url.starts_with(kCorvanWatchPrefix));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  scrape(parts, true);
  scrape(parts, false);
  return 0;
}
