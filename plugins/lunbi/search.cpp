// The result list, as this search reads each item (from its start marker to the next one):
//
//   <li class="browse-content-item-videos ...">
//     <a href="<page URL>" title="<title>"><img src="<thumbnail URL>" ...></a>
//   </li>
//
// Looked up in the order page URL (" href=\""), title ("title=\""), thumbnail (" src=\""),
// each up to the next double quote. The list has no length, views or rating.
#include "plugins/lunbi/search.h"

#include <string>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"
#include "plugins/lunbi/site.h"

namespace qv::plugin::lunbi {
namespace {

constexpr std::u16string_view kItemStart = u"<li class=\"browse-content-item-videos";
constexpr std::u16string_view kSearchPath = u"/search/loadMoreVideos/";
constexpr intptr_t kPageSize = 40;

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

void fetch_page(const SearchInput& input, intptr_t page, DownloadRecord& record) {
  post_form_to(kWebHost, kSearchPath,
               u"mySearch=" + escape_search_text(input.text) + u"&offset=" +
                   text::from_ansi(std::to_string(page * kPageSize)) + u"&limit=39",
               record);
}

SearchHit read_item(std::u16string_view item) {
  SearchHit hit;
  const std::u16string url = trim_blanks(between(item, u" href=\"", u"\""));
  if (!url.empty()) hit.page_url = absolute_url(kWebHost, url);
  hit.title = replace_html_strings(
      kConfig, replace_all(trim_blanks(between(item, u"title=\"", u"\"")), u"&mdash;", u"-"));
  hit.thumbnail = trim_blanks(between(item, u" src=\"", u"\""));
  hit.views = u"-1";
  hit.rating = u"0";
  return hit;
}

std::vector<SearchHit> read_page(std::u16string_view page) {
  std::vector<SearchHit> hits;
  for (std::u16string_view item : items_at_marker(page, kItemStart, kItemStart.size())) {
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

}  // namespace qv::plugin::lunbi
