// The result page, line by line once trimmed, as this search reads it:
//
//   <li id="i<number>" ...>
//   <a href="<page URL>" title="<title>" ...>
//   <img data-src="<thumbnail URL>" ...>
//   <span><length></span>
//   ... (at most 20 lines)
//   <div class="ItemStats">
//   <span>views | \t\t\t\t<em ><views></em> <em >Rated <stars 0..5></em></span>
//
// The page URL gets "http://" and the web host when it does not name the host itself. The
// statistics are looked for within the item only.
#include "plugins/osprel/search.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"
#include "plugins/osprel/site.h"

namespace qv::plugin::osprel {
namespace {

using Lines = std::vector<std::u16string>;

// Each item begins on a line holding kItemStart, and read_item takes the link, thumbnail and
// length from the three lines after it.
constexpr std::u16string_view kItemStart = u"<li id=\"i";
// The statistics come from the line after the one holding kStats. Views sit after kViews and stars
// after kRating, each up to the next "<".
constexpr std::u16string_view kStats = u" class=\"ItemStats\">";
constexpr std::u16string_view kViews = u"| \t\t\t\t<em >";
constexpr std::u16string_view kRating = u"<em >Rated ";
// At most this many lines, counted from the fourth after the item start, are searched for the
// statistics line. An item without one within that range keeps views "-1" and rating "0".
constexpr size_t kStatsLines = 20;

// The family filter of the standard address. It starts at 0, and only set_search_filter changes
// it. It is read with an atomic load each time an address is built.
std::atomic<int> g_filter{0};

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

std::u16string search_address(const SearchInput& input, intptr_t page) {
  std::u16string pattern = input.extra_parameters;
  if (pattern.empty() || pattern == u"standart") {
    pattern =
        u"tags/<search>/page-<page>/?filters=1=" + text::from_ansi(std::to_string(g_filter.load()));
  }
  // The text is lowered and its double spaces removed before it is percent-escaped into
  // "<search>".
  const std::u16string text = php_string_of_utf8(remove_double_space(text::to_lower(input.text)));
  pattern = replace_all(pattern, u"<search>", text);
  pattern = replace_all(pattern, u"<page>", text::from_ansi(std::to_string(page + 1)));
  return u"http://" + std::u16string(kWebHost) + u"/" + pattern;
}

void fetch_page(const SearchInput& input, intptr_t page, DownloadRecord& record) {
  fetch_url(search_address(input, page), record);
}

// Stars (0..5) become a rating of 0..100, rounded up. For example, "4.5" gives 90 and "3.33" gives
// 66.6, so 67. The 1e-9 keeps a product that is exact in decimal from rounding up through a
// floating error. Text strtod cannot read gives 0.
std::u16string rating_of(std::u16string_view stars) {
  const std::string number = text::to_ansi(trim_blanks(stars));
  const double value = std::strtod(number.c_str(), nullptr);
  const long rating = std::lround(std::ceil(value * 20 - 1e-9));
  return text::from_ansi(std::to_string(rating < 0 ? 0 : rating));
}

SearchHit read_item(const Lines& lines, size_t start) {
  // Lines past the end read as empty, so an item cut short at the page's end yields empty fields
  // instead of reading out of range.
  const auto line = [&](size_t i) -> std::u16string_view {
    return i < lines.size() ? std::u16string_view(lines[i]) : std::u16string_view();
  };
  SearchHit hit;
  const std::u16string url = trim_blanks(between(line(start + 1), u"href=\"", u"\""));
  if (!url.empty()) {
    // A relative address such as "/video/x" is made absolute on the web host. An address already
    // naming the host stays as it is.
    hit.page_url = url.find(kWebHost) == std::u16string::npos ? absolute_url(kWebHost, url) : url;
  }
  hit.title = replace_html_strings(
      kConfig, unescape_attribute(between(line(start + 1), u"title=\"", u"\"")));
  hit.thumbnail = trim_blanks(between(line(start + 2), u"data-src=\"", u"\""));
  hit.length = trim_blanks(between(line(start + 3), u"<span>", u"<"));
  hit.views = u"-1";
  hit.rating = u"0";
  for (size_t i = start + 4; i < lines.size() && i < start + 4 + kStatsLines; ++i) {
    // Meeting the next item's start ends the search, so that item's statistics are never taken for
    // this one.
    if (lines[i].find(kItemStart) != std::u16string::npos) break;
    if (lines[i].find(kStats) == std::u16string::npos) continue;
    // Thousands separators are dropped, so "1,234" becomes "1234". Empty views keep the default
    // "-1".
    const std::u16string views =
        without_chars(trim_blanks(between(line(i + 1), kViews, u"<")), u",");
    if (!views.empty()) hit.views = views;
    hit.rating = rating_of(between(line(i + 1), kRating, u"<"));
    break;
  }
  return hit;
}

std::vector<SearchHit> read_page(std::u16string_view page) {
  // Blank lines are left out before the fixed line offsets are counted.
  const Lines lines = non_empty_lines(page);
  std::vector<SearchHit> hits;
  for (size_t first : item_lines(lines, kItemStart, u"")) hits.push_back(read_item(lines, first));
  return hits;
}

}  // namespace

void set_search_filter(int filter) {
  g_filter.store(filter);
}

int search_filter() {
  return g_filter.load();
}

const SiteSearch& site_search() {
  static const SiteSearch search{.fetch_page = fetch_page,
                                 .read_page = read_page,
                                 .download_retries = 0,
                                 .clear_done_first = true};
  return search;
}

}  // namespace qv::plugin::osprel
