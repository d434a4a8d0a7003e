#include "plugins/kestane/search.h"

#include <string>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"
#include "plugins/kestane/site.h"

namespace qv::plugin::kestane {
namespace {

using Lines = std::vector<std::u16string>;

constexpr std::u16string_view kPageEnd = u"<div id=\"ERROR_CONT\">";
constexpr std::u16string_view kItemStart = u"<li id=\"E_";
constexpr size_t kLinkLines = 30;
constexpr size_t kTitleLines = 20;
constexpr size_t kThumbnailLines = 100;

std::u16string between(std::u16string_view text, std::u16string_view start,
                       std::u16string_view end) {
  return get_string(kConfig, text, start, end, 0);
}

void fetch_page(const SearchInput& input, intptr_t page, DownloadRecord& record) {
  const std::u16string extra =
      input.extra_parameters == u"standart" ? std::u16string() : input.extra_parameters;
  fetch_url(u"http://" + std::u16string(kWebHost) + u"/search?query=" +
                escape_search_text(input.text) + u"&page=" +
                text::from_ansi(std::to_string(page + 1)) +
                u"&asc=&tabName=video&numPerPage=50&contentTypeId=1" + extra + u"&s=search",
            record);
}

// Whether line ends the item before it: the next item or the end of the page.
bool ends_item(const std::u16string& line) {
  return line.find(kItemStart) != std::u16string::npos ||
         line.find(kPageEnd) != std::u16string::npos;
}

// The text between start and end on the first of the count lines from first that holds start,
// looked for within the item; empty when none does.
std::u16string find_between(const Lines& lines, size_t first, size_t count,
                            std::u16string_view start, std::u16string_view end) {
  for (size_t i = first; i < lines.size() && i < first + count && !ends_item(lines[i]); ++i) {
    if (lines[i].find(start) != std::u16string::npos) return between(lines[i], start, end);
  }
  return {};
}

// The length and the views: on the item's lines (up to the next item or the page end), the
// "<strong>" text before "</strong></li>" and before "Views</li>".
std::u16string strong_before(const Lines& lines, size_t first, std::u16string_view tail) {
  for (size_t i = first; i < lines.size(); ++i) {
    if (ends_item(lines[i])) break;
    const size_t at = lines[i].find(tail);
    if (at == std::u16string::npos) continue;
    const size_t strong = std::u16string_view(lines[i]).substr(0, at).rfind(u"<strong>");
    if (strong == std::u16string_view::npos) return {};
    return without_chars(between(std::u16string_view(lines[i]).substr(strong), u"<strong>", u"<"),
                         u",");
  }
  return {};
}

SearchHit read_item(const Lines& lines, size_t start) {
  const size_t first = start + 1;
  SearchHit hit;
  const std::u16string link =
      trim_blanks(find_between(lines, first, kLinkLines, u"<a href=\"", u"\""));
  if (!link.empty()) hit.page_url = absolute_url(kWebHost, link);
  hit.title = replace_html_strings(
      kConfig, unescape_attribute(find_between(lines, first, kTitleLines, u"title=\"", u"\"")));
  hit.thumbnail = trim_blanks(find_between(lines, first, kThumbnailLines, u"src=\"", u"\""));
  hit.length = strong_before(lines, first, u"</strong></li>");
  hit.views = strong_before(lines, first, u"Views</li>");
  if (hit.views.empty()) hit.views = u"-1";
  hit.rating = u"0";
  return hit;
}

std::vector<SearchHit> read_page(std::u16string_view page) {
  const Lines lines = non_empty_lines(page);
  std::vector<SearchHit> hits;
  for (size_t first : item_lines(lines, kItemStart, kPageEnd)) hits.push_back(read_item(lines, first));
  return hits;
}

}  // namespace

const SiteSearch& site_search() {
  static const SiteSearch search{
      .fetch_page = fetch_page, .read_page = read_page, .download_retries = 0};
  return search;
}

}  // namespace qv::plugin::kestane
