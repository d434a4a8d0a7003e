/*
 * Runs the site's user-video search. fetch_page builds a result-page address from the escaped
 * search text, the sort field of the extra parameters (bestertreffer when empty) and the page
 * number. read_page splits the answer into lines and reads one hit per item. An item starts at a
 * line holding the list-item image class and runs until the next such line or the page-end image.
 * read_item looks for each field only within a fixed number of lines after that start. site_search
 * hands both functions to the shared search code with no download retries and a limit of 500 hits.
 */
#include "plugins/wrenlo/search.h"

#include <string>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"
#include "plugins/wrenlo/site.h"

namespace qv::plugin::wrenlo {
namespace {

using Lines = std::vector<std::u16string>;

// Marks the end of the result list: an item's lines stop at the line holding it, so the last item
// does not take in the page footer.
constexpr std::u16string_view kPageEnd = u"/v2/search/serp_2.jpg";
constexpr std::u16string_view kItemStart = u"liz_cf-video-list-item-image";
constexpr std::u16string_view kHeadline = u"cf-headline cf-bold";
constexpr std::u16string_view kViews = u"Aufrufe: <span class=\"cf-headline cf-bold\">";
// Fields are sought only this many lines after an item's start line: the link within 9, the other
// fields within 21. At most 5 rating icon lines are counted.
constexpr size_t kLinkLines = 9;
constexpr size_t kFieldLines = 21;
constexpr size_t kMaxStarLines = 5;

// from is passed through to get_string; read_item uses it to begin reading past the length label.
std::u16string between(std::u16string_view text, std::u16string_view start, std::u16string_view end,
                       intptr_t from = 0) {
  return get_string(kConfig, text, start, end, from);
}

// page counts from 0 and the site's path from 1, so page 0 fetches .../<sort>/1/. The escaped text
// appears twice, once in the path and once as the search query.
void fetch_page(const SearchInput& input, intptr_t page, DownloadRecord& record) {
  std::u16string sort = field_at(input.extra_parameters, u",", 1);
  if (sort.empty()) sort = u"bestertreffer";
  const std::u16string text = escape_search_text(input.text);
  fetch_url(u"http://" + std::u16string(kWebHost) + u"/suche/" + text + u"/uservideos/" + sort +
                u"/" + text::from_ansi(std::to_string(page + 1)) + u"/?search=" + text,
            record);
}

// An item's lines end before the next item or the end of the page.
size_t item_end(const Lines& lines, size_t start) {
  for (size_t i = start + 1; i < lines.size(); ++i) {
    if (lines[i].find(kItemStart) != std::u16string::npos ||
        lines[i].find(kPageEnd) != std::u16string::npos) {
      return i;
    }
  }
  return lines.size();
}

// The first of the count lines from first (and before end) holding marker; lines.size() when
// none does.
size_t find_line(const Lines& lines, size_t first, size_t count, size_t end,
                 std::u16string_view marker) {
  // Stops at whichever comes first, count lines or the item's end. The lines.size() result lets
  // callers test at < lines.size().
  for (size_t i = first; i < end && i < first + count; ++i) {
    if (lines[i].find(marker) != std::u16string::npos) return i;
  }
  return lines.size();
}

SearchHit read_item(const Lines& lines, size_t start) {
  SearchHit hit;
  // Fields start on the line after the item's marker and end before the next item.
  const size_t first = start + 1;
  const size_t end = item_end(lines, start);
  // Gives an empty view when no line in range holds the marker, so that field is read from empty
  // text.
  const auto line_with = [&](size_t count, std::u16string_view marker) -> std::u16string_view {
    const size_t at = find_line(lines, first, count, end, marker);
    return at < lines.size() ? std::u16string_view(lines[at]) : std::u16string_view();
  };
  const std::u16string link =
      trim_spaces(between(line_with(kLinkLines, u"<a href=\""), u"<a href=\"", u"\""));
  // A link found on the page is made absolute on kWebHost; with no link, page_url stays empty.
  if (!link.empty()) hit.page_url = absolute_url(kWebHost, link);
  hit.thumbnail = trim_spaces(between(line_with(kFieldLines, u" src=\""), u" src=\"", u"\""));
  std::u16string title =
      replace_html_strings(kConfig, between(line_with(kFieldLines, kHeadline), u"\">", u"<"));
  // Drops a leading " - " from the headline text.
  if (title.starts_with(u" - ")) title.erase(0, 3);
  hit.title = title;
  // The length label is matched by its tail "nge:". The same line also carries the view count.
  const std::u16string_view length_line = line_with(kFieldLines, u"nge:");
  const size_t label = length_line.find(u"nge:");
  if (label != std::u16string_view::npos) {
    // Reading starts one past the label, so the length is the first >...< text after it. A
    // four-character length such as 3:45 gets a leading 0 and becomes 03:45.
    hit.length = between(length_line, u">", u"<", static_cast<intptr_t>(label) + 1);
    if (hit.length.size() == 4) hit.length = u"0" + hit.length;
  }
  // Dots and commas are removed, so 1.234 becomes 1234; -1 stands for a view count that was not
  // found.
  hit.views = without_chars(between(length_line, kViews, u"<"), u".,");
  if (hit.views.empty()) hit.views = u"-1";
  int rating = 0;
  // With no voting line, fishes is lines.size(), so the loop below starts past end and counts
  // nothing.
  const size_t fishes = find_line(lines, first, kFieldLines, end, u"cf-voting-fishes");
  size_t seen = 0;
  // Counts icon lines up to the closing div, five at most. A full icon adds 20 and a half icon 10,
  // so three full and one half give 70.
  for (size_t i = fishes + 1; i < end && seen < kMaxStarLines; ++i) {
    if (lines[i].find(u"</div>") != std::u16string::npos) break;
    if (lines[i].find(u"cf-voting-fish") == std::u16string::npos) continue;
    ++seen;
    if (lines[i].find(u"cf-voting-fish-full") != std::u16string::npos) rating += 20;
    if (lines[i].find(u"cf-voting-fish-half") != std::u16string::npos) rating += 10;
  }
  hit.rating = text::from_ansi(std::to_string(rating));
  return hit;
}

std::vector<SearchHit> read_page(std::u16string_view page) {
  const Lines lines = text_lines(page);
  std::vector<SearchHit> hits;
  // Reads one hit from each item start line that item_lines returns.
  for (size_t first : item_lines(lines, kItemStart, kPageEnd)) hits.push_back(read_item(lines, first));
  return hits;
}

}  // namespace

// Built on the first call and returned by reference on every call after that.
const SiteSearch& site_search() {
  static const SiteSearch search{
      .fetch_page = fetch_page, .read_page = read_page, .download_retries = 0, .hit_limit = 500};
  return search;
}

}  // namespace qv::plugin::wrenlo
