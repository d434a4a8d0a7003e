/*
 * Builds the addresses of the local page server and reads back the requests and browser
 * navigations aimed at it, as well as the addresses of the outside store and product pages. Page
 * and play addresses are kPageServerAddress, '?', a key and a decimal id. read_page_request and
 * browser_address look for those same keys, so a key changed in one place must change in the
 * other.
 */
#include "ui/core/local_addresses.h"

#include <utility>

#include "common/markers.h"
#include "platform/text/encoding.h"
#include "ui/core/agent_messages.h"
#include "ui/core/hosts.h"
#include "ui/core/percent_coding.h"

namespace qv::ui {
namespace {

std::u16string number(int n) {
  return text::from_ansi(std::to_string(n));
}

std::u16string local(std::u16string_view query) {
  return std::u16string(kPageServerAddress) + u"?" + std::u16string(query);
}

}  // namespace

std::u16string page_address(PageKind kind, int entry_id) {
  const std::u16string_view key = kind == PageKind::version_list ? u"songinfo="
                                  : kind == PageKind::top_result ? u"topresult="
                                                                 : u"loadsong=";
  return local(key) + number(entry_id);
}

std::u16string play_address(int version) {
  return local(u"play=") + number(version);
}

// Only the request line is read: it must hold a '?', and the request must begin with the word GET.
std::optional<PageRequest> read_page_request(std::u16string_view request) {
  const std::u16string_view line = request.substr(0, request.find(u'\n'));
  const size_t question = line.find(u'?');
  if (question == std::u16string_view::npos) return std::nullopt;
  if (request.substr(0, request.find(u' ')) != u"GET") return std::nullopt;
  // The query ends at the space before the HTTP version: "GET /?loadsong=7 HTTP/1.1" gives
  // "loadsong=7".
  std::u16string_view query = line.substr(question + 1);
  query = query.substr(0, query.find(u' '));
  // Wrapping the query in '&' makes a key match only at the start of a parameter and gives the
  // last value an end: "x=1&songinfo=9" becomes "&x=1&songinfo=9&", with the value "9".
  const std::u16string wrapped = u"&" + std::u16string(query) + u"&";
  constexpr std::pair<std::u16string_view, PageKind> kKinds[] = {
      {u"&loadsong=", PageKind::loading},
      {u"&topresult=", PageKind::top_result},
      {u"&songinfo=", PageKind::version_list},
  };
  // The keys are tried in this order and the first with a non-empty value wins, so
  // "loadsong=&songinfo=3" yields version_list.
  for (const auto& [key, kind] : kKinds) {
    const std::u16string value = text_between(wrapped, key, u"&");
    if (!value.empty()) return PageRequest{kind, entry_id_of(value)};
  }
  return std::nullopt;
}

BrowserAddress browser_address(std::u16string_view url) {
  if (url == local(u"back")) return {BrowserAction::back};
  if (url == local(u"toplink")) return {BrowserAction::top_link};
  if (url == local(u"topbuy")) return {BrowserAction::top_buy};
  if (url == local(u"quaverly")) return {BrowserAction::quaverly};
  // Any address holding ?play= counts, and the id comes from its leading digits: "...?play=42&x"
  // gives "42", "?play=abc" an empty string.
  constexpr std::u16string_view kPlay = u"?play=";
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
  // This matches "de" and "de-at", and also any code that ends in de, such as "fr-de".
  const bool german = language == u"de" || language.starts_with(u"de") || language.ends_with(u"de");
  if (german) {
    // The German address carries the encoded query twice, before and after kStoreGermanCategory.
    return std::u16string(kStoreGermanSearch) + query + std::u16string(kStoreGermanCategory) +
           query + std::u16string(kStoreGermanPartner);
  }
  return std::u16string(kStoreSearch) + query + std::u16string(kStorePartner);
}

std::u16string product_page_address(std::u16string_view artist, std::u16string_view title) {
  // Artist and title are encoded one at a time, as two separate parameters.
  return std::u16string(kProductSongPage) + u"?artist=" + encode_component(artist) + u"&title=" +
         encode_component(title);
}

}  // namespace qv::ui
