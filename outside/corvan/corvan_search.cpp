/*
 * Searches the corvan site and checks its watch addresses. fetch_page builds the results address
 * for one page of a query, and read_page splits the plain-text answer into lines that read_line
 * turns into SearchHit values. site_search bundles these two functions into the site's SiteSearch
 * with no download retries. percent_encode encodes the query for that address, and is_watch_url
 * tells whether an address is one of the site's watch pages.
 */
#include "outside/corvan/corvan_search.h"

#include <string>
#include <vector>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "plugins/common/search/search_request.h"
#include "plugins/common/text_services.h"

namespace qv::plugin::corvan {
namespace {

void fetch_page(const SearchInput& input, intptr_t page, DownloadRecord& record) {
  // The page index here counts from 0 and the site counts from 1, so page 0 asks for "&page=1".
  fetch_url(u"http://" + std::u16string(kWebHost) + u"/results?q=" + percent_encode(input.text) +
                u"&page=" + text::from_ansi(std::to_string(page + 1)),
            record);
}

SearchHit read_line(std::u16string_view line) {
  const std::vector<std::u16string> fields = split_fields(line, u"|");
  // A missing field reads as empty, so a line with fewer than five fields still gives a hit
  // instead of indexing past the end of the vector.
  const auto field = [&](size_t i) { return i < fields.size() ? trim_blanks(fields[i]) : u""; };
  SearchHit hit;
  const std::u16string id = field(0);
  // An empty id leaves page_url empty rather than producing a watch address with no video.
  if (!id.empty()) hit.page_url = u"http://" + std::u16string(kWebHost) + u"/watch?v=" + id;
  hit.title = replace_html_strings(kConfig, field(1));
  hit.length = field(2);
  // Dots and commas are stripped, so "1.234.567" becomes "1234567"; when nothing is left, the
  // count is "-1".
  hit.views = without_chars(field(3), u".,");
  if (hit.views.empty()) hit.views = u"-1";
  hit.thumbnail = field(4);
  // The search line carries no rating, so every hit gets "0".
  hit.rating = u"0";
  return hit;
}

std::vector<SearchHit> read_page(std::u16string_view page) {
  std::vector<SearchHit> hits;
  // Blank lines are skipped, so an empty body (no more results) gives no hits.
  for (const std::u16string& line : non_empty_lines(page)) hits.push_back(read_line(line));
  return hits;
}

}  // namespace

std::u16string percent_encode(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The encoding works on UTF-8 bytes, so a character beyond ASCII becomes several groups: "é"
  // (bytes C3 A9) gives "%C3%A9".
  for (unsigned char byte : text::utf16_to_utf8(text)) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      encoded += static_cast<char>(byte);
    } else {
      encoded += '%';
      // High nibble first, then low nibble: a space (0x20) gives "%20".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return text::from_ansi(encoded);
}

bool is_watch_url(std::u16string_view url) {
  std::u16string_view rest = url;
  const std::u16string scheme = text::to_lower(rest.substr(0, 8));
  if (scheme.starts_with(u"http://")) {
    rest.remove_prefix(7);
  } else if (scheme.starts_with(u"https://")) {
    rest.remove_prefix(8);
  } else {
    return false;
  }
  const size_t host_end = rest.find_first_of(u"/?#");
  if (host_end == std::u16string_view::npos) return false;
  std::u16string_view host = rest.substr(0, host_end);
  if (const size_t colon = host.find(u':'); colon != std::u16string_view::npos) {
    host = host.substr(0, colon);
  }
  if (text::to_lower(host) != kWebHost) return false;
  rest.remove_prefix(host_end);
  // The fragment is cut off before the query is searched, so a "v=" that appears after "#" never
  // counts.
  rest = rest.substr(0, rest.find(u'#'));
  const size_t query = rest.find(u'?');
  // The path must be exactly "/watch" and is not lower-cased; "/watch/" and "/Watch" fail.
  if (query == std::u16string_view::npos || rest.substr(0, query) != u"/watch") return false;
  for (const std::u16string& pair : split_fields(rest.substr(query + 1), u"&")) {
    // Each pair must start with "v=" and have a value: "v=" alone fails, "v=abc" passes, and
    // "xv=1" does not count.
    if (pair.starts_with(u"v=") && pair.size() > 2) return true;
  }
  return false;
}

const SiteSearch& site_search() {
  // This is a function-local static, built on the first call and shared by every later call.
  static const SiteSearch search{
      .fetch_page = fetch_page, .read_page = read_page, .download_retries = 0};
  return search;
}

}  // namespace qv::plugin::corvan
