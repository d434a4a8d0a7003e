/*
 * Finds where a URL redirects. probe_redirect opens the percent-decoded URL without following
 * redirects, and location_of pulls the Location value out of the raw header text. The decoded URL
 * itself is the answer whenever there is no session, the open fails or no location is found.
 */
#include "common/redirect_probe.h"

#include <vector>

#include "common/html_decode.h"
#include "common/markers.h"
#include "platform/text/lowercase.h"

namespace qv {
namespace {

constexpr uint32_t kHeaderBytes = 10000;

std::u16string raw_headers(qinet* request) {
  // The block holds 5001 zeroed UTF-16 units while the limit passed on is 10000 bytes, two bytes
  // short, so a final zero unit ends the string built from data().
  std::vector<char16_t> block((kHeaderBytes + 2) / sizeof(char16_t), 0);
  uint32_t bytes = kHeaderBytes;
  if (!qinet_raw_headers(request, block.data(), &bytes)) return {};
  return std::u16string(block.data());
}

std::u16string location_of(std::u16string_view headers) {
  const std::u16string lower = text::to_lower(headers);
  const size_t at = lower.find(u"location:");
  if (trim_spaces(headers).empty() || at == std::u16string::npos) return {};
  // 9 is the length of "location:". The value runs to the next carriage return or to the end of
  // the text, and is then trimmed, decoded with ReplaceHTMLStrings and cleared of stray line
  // breaks.
  const size_t value = at + 9;
  size_t end = headers.find(u'\r', value);
  if (end == std::u16string_view::npos) end = headers.size();
  std::u16string location = ReplaceHTMLStrings(trim_spaces(headers.substr(value, end - value)));
  location = replace_all(location, u"\n", u"");
  return replace_all(location, u"\r", u"");
}

}  // namespace

std::u16string probe_redirect(qinet* session, std::u16string_view url) {
  if (url.empty()) return {};
  const std::u16string decoded = percent_decode(url);
  if (!session) return decoded;
  qinet* request = qinet_open_url(session, decoded.c_str(), QINET_NO_AUTO_REDIRECT);
  if (!request) return decoded;
  const std::u16string location = location_of(raw_headers(request));
  qinet_close(request);
  return location.empty() ? decoded : location;
}

}  // namespace qv
