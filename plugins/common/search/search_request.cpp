/*
 * Helpers the site searches share for building requests and reading result pages. fetch_url
 * percent-escapes non-ASCII URL bytes before a GET, and post_form_to sends UTF-8 form text on the
 * plug-in's session. page_text turns the received record into text. The line and item splitters
 * then cut that text up, and the small text tools trim, make absolute, unescape and filter the
 * pieces.
 */
#include "plugins/common/search/search_request.h"

#include <algorithm>

#include <cstring>

#include "common/form_post.h"
#include "common/markers.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_state.h"
#include "plugins/common/text_services.h"

namespace qv::plugin {
namespace {

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t';
}

}  // namespace

std::u16string escape_search_text(std::u16string_view text) {
  static constexpr std::u16string_view kEscapes[][2] = {
      {u"%", u"%25"}, {u"\"", u"%22"}, {u"&", u"%26"}, {u"?", u"%3F"}, {u"=", u"%3D"},
      {u"+", u"%2B"}, {u"#", u"%23"},  {u"/", u"%2F"}, {u" ", u"+"}};
  std::u16string escaped(text);
  // Each pass works on the previous pass's output, so "%" must go first: escaping it later would
  // turn the "%22" made for a quote into "%2522".
  for (const auto& [from, to] : kEscapes) escaped = replace_all(escaped, from, to);
  return escaped;
}

void fetch_url(std::u16string_view url, DownloadRecord& record) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string wire;
  // Each character carries one UTF-8 byte of url, so "é" (bytes 0xC3 0xA9) goes out as "%C3%A9"
  // while ASCII bytes pass unchanged.
  for (char16_t byte : utf8_as_characters(url)) {
    if (byte < 0x80) {
      wire += byte;
    } else {
      wire += u'%';
      wire += kHex[(byte >> 4) & 0xF];
      wire += kHex[byte & 0xF];
    }
  }
  download_to_memory(wire.c_str(), &record);
}

void post_form_to(std::u16string_view host, std::u16string_view path, std::u16string_view form,
                  DownloadRecord& record) {
  post_form(session(), host, path, text::utf16_to_utf8(form), record);
}

std::u16string page_text(const DownloadRecord& record) {
  if (!record.block || record.length <= 0) return {};
  const char* bytes = static_cast<const char*>(record.block);
  const size_t length = static_cast<size_t>(record.length);
  // A record of length 10 whose byte at offset 5 is zero yields only bytes 0 to 4.
  const void* zero = std::memchr(bytes, 0, length);
  const size_t used = zero ? static_cast<size_t>(static_cast<const char*>(zero) - bytes) : length;
  return text::utf8_to_utf16(std::string_view(bytes, used));
}

std::u16string trim_blanks(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

std::vector<std::u16string> text_lines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  for (std::u16string& line : split_fields(text, u"\n")) {
    // A line ending in a carriage return loses it, so "a\r\nb" gives "a" and "b".
    if (line.ends_with(u'\r')) line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::u16string> non_empty_lines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  // The <= also visits the piece after a final separator. The empty piece between \r and \n is
  // dropped below, so "a\r\nb" still yields just "a" and "b".
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string line = trim_blanks(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::u16string absolute_url(std::u16string_view host, std::u16string_view url) {
  if (url.starts_with(u"http://")) return std::u16string(url);
  std::u16string absolute = u"http://" + std::u16string(host);
  if (!url.starts_with(u"/")) absolute += u'/';
  return absolute + std::u16string(url);
}

std::u16string unescape_attribute(std::u16string_view text) {
  std::u16string plain = replace_all(text, u"&amp;", u"&");
  plain = replace_all(plain, u"&quot;", u"\"");
  return replace_all(plain, u"&#039;", u"'");
}

std::u16string without_chars(std::u16string_view text, std::u16string_view chars) {
  std::u16string kept;
  for (char16_t c : text) {
    if (chars.find(c) == std::u16string_view::npos) kept += c;
  }
  return kept;
}

std::vector<std::u16string_view> items_at_marker(std::u16string_view page,
                                                 std::u16string_view marker, size_t skip) {
  std::vector<std::u16string_view> items;
  for (size_t start = page.find(marker); start != std::u16string_view::npos;) {
    // Searching from after the current marker keeps it from matching itself: page "#a#b", marker
    // "#", skip 1 gives "a" then "b".
    const size_t next = page.find(marker, start + marker.size());
    const size_t from = std::min(start + skip, page.size());
    items.push_back(page.substr(from, next == std::u16string_view::npos ? next : next - from));
    start = next;
  }
  return items;
}

std::vector<size_t> item_lines(const std::vector<std::u16string>& lines,
                               std::u16string_view item_start, std::u16string_view page_end) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < lines.size(); ++i) {
    // page_end is tested first, so a line holding both strings ends the scan without being
    // counted.
    if (!page_end.empty() && lines[i].find(page_end) != std::u16string::npos) break;
    if (lines[i].find(item_start) != std::u16string::npos) starts.push_back(i);
  }
  return starts;
}

}  // namespace qv::plugin
