/*
 * Case-insensitive word search over a site's listed videos, plus paging over the hits. search
 * lists a video marked twice in two adjacent slots. listed_again finds the second slot by
 * comparing neighbours. It only works on a page obtained from slice over the same hits vector,
 * because it reads the element just before the page.
 */
#include "testworld/web/search.h"

#include <string>

#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace qv::web {
namespace {

std::u16string folded(std::string_view utf8) {
  return text::to_lower(text::utf8_to_utf16(utf8));
}

std::vector<std::u16string> words_of(std::string_view query) {
  std::vector<std::u16string> words;
  const std::u16string q = folded(query);
  std::size_t at = 0;
  while (at < q.size()) {
    // Words are split only on space, tab, CR and LF; any other punctuation stays part of a word.
    const auto start = q.find_first_not_of(u" \t\r\n", at);
    if (start == std::u16string::npos) break;
    const auto end = q.find_first_of(u" \t\r\n", start);
    words.push_back(q.substr(start, end - start));
    at = end == std::u16string::npos ? q.size() : end;
  }
  return words;
}

}  // namespace

std::vector<const Video*> search(const Catalog& catalog, std::string_view site,
                                 std::string_view query) {
  std::vector<const Video*> hits;
  const auto words = words_of(query);
  if (words.empty()) return hits;
  for (const Video& v : catalog.videos) {
    if (v.site != site || v.unlisted) continue;
    // The artist and the video title are folded the same way as the query, and each word must
    // occur as a substring, so "bea" matches "Beatles".
    const std::u16string haystack = folded(catalog.songs[v.song].artist + " " + v.title);
    bool all = true;
    for (const auto& w : words) all = all && haystack.find(w) != std::u16string::npos;
    if (!all) continue;
    hits.push_back(&v);
    // The repeat is pushed straight after the first listing, and listed_again relies on that
    // adjacency.
    if (v.twice) hits.push_back(&v);
  }
  return hits;
}

bool listed_again(const std::vector<const Video*>& hits, std::span<const Video* const> page,
                  std::size_t i) {
  // at[-1] may read the hit just before the page start, so a repeat at a page's first position is
  // still recognised; the check against hits.data() guards only the very first hit.
  const Video* const* at = page.data() + i;
  return at != hits.data() && at[-1] == *at;
}

std::span<const Video* const> slice(const std::vector<const Video*>& hits, long long first,
                                    long long count) {
  const long long size = static_cast<long long>(hits.size());
  // A negative first, a count of zero or less, or a start at or past the end gives an empty page.
  if (first < 0 || count <= 0 || first >= size) return {};
  // The page is trimmed at the end: with 25 hits, first 20 and count 10 give 5.
  const long long n = std::min(count, size - first);
  return std::span<const Video* const>(hits.data() + first, static_cast<std::size_t>(n));
}

}  // namespace qv::web
