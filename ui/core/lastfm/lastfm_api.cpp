/*
 * Builds Last.fm API addresses and fetches their replies as bytes or UTF-16 text. search_kind and
 * page_count decide which listing is asked for and how many pages. page_url builds each page's
 * address. track_duration chains track_info_url, download_text and duration_in_reply to get one
 * track's length text.
 */
#include "ui/core/lastfm/lastfm_api.h"

#include "common/download.h"
#include "common/markers.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"
#include "ui/core/text/percent_coding.h"

namespace qv::ui {
namespace {

// The digits are all ASCII, so widening each char to one char16_t keeps them exact.
std::u16string number(int n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

SearchKind search_kind(std::u16string_view text) {
  // Lower-casing first makes the match ignore case: "Show CHARTS" and "top tracks please" both
  // give the chart.
  const std::u16string lower = text::to_lower(text);
  return lower.find(u"charts") != std::u16string::npos ||
                 lower.find(u"top tracks") != std::u16string::npos
             ? SearchKind::chart
             : SearchKind::track;
}

int page_count(SearchKind kind) {
  return kind == SearchKind::chart ? 2 : 3;
}

std::u16string chart_url(std::u16string_view api_base, int page) {
  return std::u16string(api_base) + u"/2.0//2.0/?method=chart.gettoptracks&page=" + number(page) +
         u"&api_key=" + std::u16string(kLastFmApiKey);
}

std::u16string search_url(std::u16string_view api_base, std::u16string_view text, int page) {
  // The text is percent-encoded so characters such as "&" or spaces cannot split the query.
  return std::u16string(api_base) + u"/2.0/?method=track.search&track=" + encode_query_value(text) +
         u"&page=" + number(page) + u"&api_key=" + std::u16string(kLastFmApiKey);
}

std::u16string track_info_url(std::u16string_view api_base, std::u16string_view artist,
                              std::u16string_view title) {
  return std::u16string(api_base) + u"/2.0/?method=track.getInfo&api_key=" +
         std::u16string(kLastFmApiKey) + u"&artist=" + encode_query_value(artist) + u"&track=" +
         encode_query_value(title);
}

std::u16string page_url(std::u16string_view api_base, SearchKind kind, std::u16string_view text,
                        int page) {
  // For the chart the text is ignored; only the page number changes the address.
  return kind == SearchKind::chart ? chart_url(api_base, page) : search_url(api_base, text, page);
}

std::u16string duration_in_reply(std::u16string_view reply) {
  return text::without_controls(text_between(reply, u"<duration>", u"</"));
}

std::string download_bytes(qinet* session, std::u16string_view url) {
  DownloadRecord record = new_download_record();
  std::string bytes;
  // Only a result of 1 or more copies bytes; zero or a failure leaves the string empty, so callers
  // cannot tell an empty body from a failed download.
  if (download_to_memory(session, url, record) >= 1) {
    bytes.assign(static_cast<const char*>(record.block), static_cast<size_t>(record.length));
  }
  // Freed on every path, after any bytes were copied into the string.
  free_download_record(record);
  return bytes;
}

std::u16string download_text(qinet* session, std::u16string_view url) {
  // The bytes are read as UTF-8 only after download_bytes has freed its record.
  return text::utf8_to_utf16(download_bytes(session, url));
}

std::u16string track_duration(qinet* session, std::u16string_view api_base,
                              std::u16string_view artist, std::u16string_view title) {
  return duration_in_reply(download_text(session, track_info_url(api_base, artist, title)));
}

}  // namespace qv::ui
