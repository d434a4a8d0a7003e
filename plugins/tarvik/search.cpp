/*
 * Performs the site's video search. `fetch_page` builds a news.php query for one page of results
 * from the search text and the extra parameters, using defaults when there are none. `read_page`
 * splits the returned page at each item marker, and `read_item` pulls the thumbnail, title,
 * length, views, rating and page address from each item. `site_search` bundles both with ten
 * download retries.
 */
#include "plugins/tarvik/search.h"

#include <string>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"
#include "plugins/tarvik/site.h"

namespace qv::plugin::tarvik {
namespace {

constexpr std::u16string_view kItemMarker = u"<div class='sCenter vViews'>";
// How far into an item's marker its text starts.
constexpr size_t kItemSkip = 20;
// These defaults are sent when the search window supplies no extra parameters.
constexpr std::u16string_view kDefaultExtra = u"&searchChannel=&searchOrder=";

std::u16string between(std::u16string_view text, std::u16string_view start, std::u16string_view end,
                       intptr_t from = 0) {
  return get_string(kConfig, text, start, end, from);
}

void fetch_page(const SearchInput& input, intptr_t page, DownloadRecord& record) {
  const std::u16string extra =
      input.extra_parameters.empty() ? std::u16string(kDefaultExtra) : input.extra_parameters;
  // The site counts pages from 1, so page 0 is requested as lpage=1.
  fetch_url(u"http://" + std::u16string(kWebHost) + u"/news.php?lpage=" +
                text::from_ansi(std::to_string(page + 1)) + u"&rubrik=uoijv&searchWord=" +
                escape_search_text(input.text) + extra,
            record);
}

SearchHit read_item(std::u16string_view item) {
  SearchHit hit;
  const size_t src = item.find(u" src='");
  if (src != std::u16string_view::npos) hit.thumbnail = trim_spaces(between(item, u" src='", u"'"));
  // A `longdesc` address, when present, replaces the `src` thumbnail.
  if (item.find(u"longdesc='") != std::u16string_view::npos) {
    hit.thumbnail = trim_spaces(between(item, u" longdesc='", u"'"));
  }
  hit.title =
      replace_html_strings(kConfig, trim_spaces(between(item, u"class='vLink' title='", u"'", 1)));
  hit.length = between(item, u"nge: ", u"<");
  // The view counter is searched from the image onward. Its text is what lies between the next '>'
  // and '<', with separators removed, so "1.234" becomes "1234".
  const size_t counter = item.find(u"<span id='vc", src == std::u16string_view::npos ? 0 : src);
  if (counter != std::u16string_view::npos) {
    hit.views = without_chars(
        trim_spaces(between(item, u">", u"<", static_cast<intptr_t>(counter) + 1)), u",.");
  }
  const std::u16string stars = between(item, u"class='rating'", u"</");
  // A full star counts 20 and a half star 10, so four full stars and one half star give 90.
  hit.rating = text::from_ansi(
      std::to_string(20 * count_of(stars, u"m_star_red") + 10 * count_of(stars, u"m_star_half")));
  std::u16string url = trim_spaces(between(item, u"href='", u"'"));
  if (!url.empty()) {
    // The leading slash is dropped so that joining with "/" does not double it.
    if (url.starts_with(u"/")) url.erase(0, 1);
    hit.page_url = u"http://" + std::u16string(kWebHost) + u"/" + url;
  }
  return hit;
}

// Each item runs from its marker (less its first kItemSkip characters) to the next marker.
std::vector<SearchHit> read_page(std::u16string_view page) {
  std::vector<SearchHit> hits;
  for (std::u16string_view item : items_at_marker(page, kItemMarker, kItemSkip)) {
    // The first blank item ends the list, and any items after it are ignored.
    if (trim_spaces(item).empty()) break;
    hits.push_back(read_item(item));
  }
  return hits;
}

}  // namespace

const SiteSearch& site_search() {
  static const SiteSearch search{
      .fetch_page = fetch_page, .read_page = read_page, .download_retries = 10};
  return search;
}

}  // namespace qv::plugin::tarvik
