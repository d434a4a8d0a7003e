// The result pages are JSON; each item, as this search reads it (from its start to the next):
//
//   {"pictureId":<id>,"title":"<title>","linkUrl":"<page URL>","thumbUrl":"<thumbnail URL>",
//    "info":"L&auml;nge: <length><br>"}
//
// Looked up in the order thumbnail ("thumbUrl":"), page URL ("linkUrl":"), title ("title":"),
// each up to the next double quote, trimmed, "\/" read as "/"; the length between "nge: " and
// "<" anywhere in the item. A page URL without "http://" gets the web host put before it.
#include "plugins/pelvar/search.h"

#include <string>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"
#include "plugins/pelvar/site.h"

namespace qv::plugin::pelvar {
namespace {

constexpr std::u16string_view kItemStart = u"{\"pictureId\"";

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

std::u16string json_value(std::u16string_view item, std::u16string_view key) {
  return replace_all(trim_blanks(between(item, key, u"\"")), u"\\/", u"/");
}

std::u16string videos_address(const SearchInput& input) {
  return u"http://" + std::u16string(kWebHost) + u"/videos/" + escape_search_text(input.text);
}

void prepare(const SearchInput& input, DownloadRecord& record) {
  fetch_url(videos_address(input) + u"/", record);
}

void fetch_page(const SearchInput& input, intptr_t page, DownloadRecord& record) {
  fetch_url(videos_address(input) + u"?sort=1&page=" + text::from_ansi(std::to_string(page + 1)),
            record);
}

SearchHit read_item(std::u16string_view item) {
  SearchHit hit;
  hit.thumbnail = json_value(item, u"\"thumbUrl\":\"");
  const std::u16string url = json_value(item, u"\"linkUrl\":\"");
  if (!url.empty()) hit.page_url = absolute_url(kWebHost, url);
  hit.title = replace_html_strings(kConfig, json_value(item, u"\"title\":\""));
  hit.length = between(item, u"nge: ", u"<");
  hit.views = u"-1";
  hit.rating = u"0";
  return hit;
}

std::vector<SearchHit> read_page(std::u16string_view page) {
  std::vector<SearchHit> hits;
  for (std::u16string_view item : items_at_marker(page, kItemStart, 0)) {
    hits.push_back(read_item(item));
  }
  return hits;
}

}  // namespace

const SiteSearch& site_search() {
  static const SiteSearch search{
      .fetch_page = fetch_page, .read_page = read_page, .download_retries = 10, .prepare = prepare};
  return search;
}

}  // namespace qv::plugin::pelvar
