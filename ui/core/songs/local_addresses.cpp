/*
 * Builds and reads the addresses the page server and the embedded browser use. Page, play, cover
 * and progress addresses carry an entry or version number in the query, and read_page_request
 * parses a request's first line back into a page kind and entry identifier. from_own_pages and
 * browser_may_fetch decide whether a request or a navigation belongs to the page server's own
 * pages, and browser_address maps the pages' local links to browser actions. The store and product
 * addresses are built from the song's names, encoded for a query.
 */
#include "ui/core/songs/local_addresses.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "ui/core/songs/agent_messages.h"
#include "ui/core/app/hosts.h"
#include "ui/core/text/percent_coding.h"

namespace qv::ui {
namespace {

std::u16string number(int n) {
  return text::from_ansi(std::to_string(n));
}

std::u16string local(uint16_t port, std::u16string_view query) {
  return page_server_address(port) + u"?" + std::u16string(query);
}

// The page server's own names with its port.
bool is_own_authority(std::u16string_view authority, uint16_t port) {
  const std::u16string lower = text::to_lower(authority);
  const std::u16string with_port = u":" + number(port);
  return lower == u"127.0.0.1" + with_port || lower == u"localhost" + with_port;
}

// The values (trimmed) of every header line of that name, in any letter case, in a request's
// head.
std::vector<std::u16string> header_values(std::u16string_view head, std::u16string_view name) {
  std::vector<std::u16string> found;
  const std::u16string wanted = text::to_lower(name);
  // The first line is the request line and is never read as a header.
  const size_t first_line_end = head.find(u'\n');
  if (first_line_end == std::u16string_view::npos) return found;
  for (const std::u16string& line : split_fields(head.substr(first_line_end + 1), u"\n")) {
    const size_t colon = line.find(u':');
    if (colon == std::u16string::npos) continue;
    // Names are compared trimmed and lower-cased, so " HOST :" still counts as Host.
    if (text::to_lower(trim_white_space(std::u16string_view(line).substr(0, colon))) == wanted) {
      found.push_back(trim_white_space(std::u16string_view(line).substr(colon + 1)));
    }
  }
  return found;
}

}  // namespace

std::u16string page_server_address(uint16_t port) {
  return u"http://127.0.0.1:" + number(port) + u"/";
}

// Any kind not named here, loading and none included, gets loadsong=.
std::u16string page_address(uint16_t port, PageKind kind, int entry_id) {
  const std::u16string_view key = kind == PageKind::version_list ? u"songinfo="
                                  : kind == PageKind::top_result ? u"topresult="
                                  : kind == PageKind::progress   ? u"progress="
                                                                 : u"loadsong=";
  return local(port, key) + number(entry_id);
}

std::u16string play_address(int version) {
  return u"/?play=" + number(version);
}

std::u16string cover_address(int entry_id) {
  return u"/?cover=" + number(entry_id);
}

std::u16string progress_address(int entry_id) {
  return u"/?progress=" + number(entry_id);
}

std::optional<PageRequest> read_page_request(std::u16string_view request) {
  // Only the first line is read; its query runs from the first "?" to the next space, which leaves
  // out the protocol after it.
  const std::u16string_view line = request.substr(0, request.find(u'\n'));
  const size_t question = line.find(u'?');
  if (question == std::u16string_view::npos) return std::nullopt;
  // Only GET requests are answered.
  if (request.substr(0, request.find(u' ')) != u"GET") return std::nullopt;
  std::u16string_view query = line.substr(question + 1);
  query = query.substr(0, query.find(u' '));
  // Wrapping the query in "&" lets each key be found at its start or after another pair, while
  // "xloadsong=" never matches.
  const std::u16string wrapped = u"&" + std::u16string(query) + u"&";
  constexpr std::pair<std::u16string_view, PageKind> kKinds[] = {
      {u"&loadsong=", PageKind::loading},
      {u"&topresult=", PageKind::top_result},
      {u"&songinfo=", PageKind::version_list},
      {u"&progress=", PageKind::progress},
  };
  // The kinds are tried in this order and the first key with a non-empty value wins:
  // "?songinfo=3&loadsong=5" is read as loading for entry 5.
  for (const auto& [key, kind] : kKinds) {
    const std::u16string value = text_between(wrapped, key, u"&");
    // A value that is not digits still gives a request, with entry identifier 0.
    if (!value.empty()) return PageRequest{kind, false, entry_id_of(value)};
  }
  const std::u16string cover = text_between(wrapped, u"&cover=", u"&");
  // A cover request carries no page kind; its flag is set instead.
  if (!cover.empty()) return PageRequest{PageKind::none, true, entry_id_of(cover)};
  return std::nullopt;
}

bool from_own_pages(std::u16string_view request, uint16_t port) {
  const std::u16string_view head = request.substr(0, request.find(u"\r\n\r\n"));
  const auto values = [head](std::u16string_view name) { return header_values(head, name); };
  const std::vector<std::u16string> hosts = values(u"Host");
  // Exactly one Host header naming the page server is required; none or two refuse the request.
  if (hosts.size() != 1 || !is_own_authority(hosts[0], port)) return false;
  for (const std::u16string& origin : values(u"Origin")) {
    const std::u16string lower = text::to_lower(origin);
    if (!lower.starts_with(u"http://") ||
        !is_own_authority(std::u16string_view(lower).substr(7), port)) {
      return false;
    }
  }
  // Sec-Fetch-Site, when present, must be none or same-origin, so requests started from another
  // site's page are refused.
  for (const std::u16string& site : values(u"Sec-Fetch-Site")) {
    const std::u16string lower = text::to_lower(site);
    if (lower != u"none" && lower != u"same-origin") return false;
  }
  return true;
}

bool browser_may_fetch(std::u16string_view url, uint16_t port) {
  // data: addresses are let through, as picture_address puts the data folder's pictures into pages
  // that way.
  if (text::to_lower(url.substr(0, 5)) == u"data:") return true;
  std::u16string own = page_server_address(port);
  if (url.starts_with(own)) return true;
  own.pop_back();  // the address without its path
  // Without the trailing "/" only the exact address passes, for the same reason.
  return url == own;
}

BrowserAddress browser_address(std::u16string_view url, uint16_t port) {
  // The action links must match exactly, port included; any other address goes on to the play
  // check or to the empty default.
  if (url == local(port, u"back")) return {BrowserAction::back};
  if (url == local(port, u"toplink")) return {BrowserAction::top_link};
  if (url == local(port, u"topbuy")) return {BrowserAction::top_buy};
  if (url == local(port, u"quaverly")) return {BrowserAction::quaverly};
  if (url == local(port, u"stop")) return {BrowserAction::stop};
  constexpr std::u16string_view kPlay = u"?play=";
  // The play number is the digits right after "?play=": "?play=12x" gives 12 and "?play=x" gives
  // 0.
  if (const size_t at = url.find(kPlay); at != std::u16string_view::npos) {
    std::u16string_view digits = url.substr(at + kPlay.size());
    digits = digits.substr(0, digits.find_first_not_of(u"0123456789"));
    return {BrowserAction::play, entry_id_of(digits)};
  }
  return {};
}

std::u16string store_search_address(std::u16string_view language, std::u16string_view artist,
                                    std::u16string_view title) {
  const std::u16string query =
      encode_component(std::u16string(artist) + u" - " + std::u16string(title));
  // Any language that starts or ends with "de" picks the German store, "de-AT" as well as "xx-de".
  const bool german = language == u"de" || language.starts_with(u"de") || language.ends_with(u"de");
  if (german) {
    // The encoded query goes into the German address twice, once for the search and once after the
    // category part.
    return std::u16string(kStoreGermanSearch) + query + std::u16string(kStoreGermanCategory) +
           query + std::u16string(kStoreGermanPartner);
  }
  return std::u16string(kStoreSearch) + query + std::u16string(kStorePartner);
}

std::u16string product_page_address(std::u16string_view artist, std::u16string_view title) {
  // Artist and title are encoded separately, so an "&" in a name stays inside its own value.
  return std::u16string(kProductSongPage) + u"?artist=" + encode_component(artist) + u"&title=" +
         encode_component(title);
}

}  // namespace qv::ui
