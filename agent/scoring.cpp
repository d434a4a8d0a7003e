/*
 * Scores a candidate title against a search text using keys that keep only spaces, ASCII letters,
 * digits and characters from 256 up. similarity and all_words_flag both split the keyed search
 * text at spaces through keyed and look for each word inside the keyed title. keyword_filter and
 * official_marker instead test the lower-cased texts, so punctuation in their keywords counts.
 */
#include "agent/scoring.h"

#include <algorithm>
#include <vector>

#include "common/html_decode.h"
#include "common/markers.h"
#include "platform/address/outside_address.h"
#include "platform/text/controls.h"
#include "platform/text/lowercase.h"

namespace qv::agent {

// clang-format off
const std::array<std::u16string_view, 96> kRejectKeywords{
    u"reversed", u"spoof", u"edit", u"ghraib", u"recite", u"mash", u"sing", u"years old",
    u"vidmaxer", u"voice", u"cello", u" opb ", u"stage", u"instrumental", u"band", u"chip",
    u"org", u"dj ", u"university", u"tribute", u"dubstep", u"kettleman", u"unofficial",
    u"perform", u"version", u"only", u"behind", u"bts", u"fake", u"satb", u" auf ", u" in ",
    u"orchest", u"sctb", u" vs ", u"style", u" of ", u" by ", u"instructional", u"how to",
    u"learn", u"review", u"chor", u"bersetzung", u": ", u"akustik", u"wacken", u"guitar",
    u"gitarre", u"cappella", u"capella", u"piano", u"rmx", u"mira solberg", u"bootleg",
    u"mashup", u"arrangement", u"hall", u"lesson", u"little tom harrow",
    u"jules marchand chante", u"festival", u"konzert", u"concert", u"angebote", u"text",
    u"eigen", u"own ", u"acousti", u"beat", u"hellfest", u"across the bay a.t.b.", u"choir",
    u"sings", u"parodie", u"parody", u"parodi", u"sings", u"rock im park", u"rock am ring",
    u"remake", u"trailer", u"live", u"unplugged", u"interview", u"session", u"home video",
    u"singing", u"l\u00e9o chante", u"karaoke", u"cover", u"inspired", u"live", u" @", u"full",
    u"mix"};
// clang-format on

namespace {

bool contains(std::u16string_view text, std::u16string_view part) {
  // An empty part never matches, so the empty words left by double spaces are never hits.
  return !part.empty() && text.find(part) != std::u16string_view::npos;
}

// The search text's words (fields at single spaces, empty ones included) and the number of
// spaces between them, over the keys of the lower-cased texts.
struct KeyedTexts {
  std::u16string title;
  std::vector<std::u16string> words;
  size_t spaces = 0;
};

KeyedTexts keyed(std::u16string_view title, std::u16string_view search_text) {
  KeyedTexts keyed;
  // The space is appended before keying, so "a b" gives words a, b and an empty one over a divisor
  // of 2.
  const std::u16string search = match_key(text::to_lower(search_text) + u" ");
  keyed.title = match_key(text::to_lower(title));
  keyed.words = split_fields(search, u" ");
  keyed.spaces = static_cast<size_t>(std::count(search.begin(), search.end(), u' '));
  return keyed;
}

}  // namespace

std::u16string record_title(std::u16string_view record) {
  // A record's title is text of the site's page, not a URL: its references are decoded (the
  // full list completes what a plug-in's shorter one leaves), but "100% Rain" and "+Plus" are
  // no escapes.
  return text::without_controls(decode_html_text(trim_spaces(field_at(record, u"\n", 5))));
}

std::u16string record_page_url(std::u16string_view record) {
  std::u16string page_url = trim_spaces(field_at(record, u"\n", 3));
  // A rejected address becomes empty rather than failing, so callers must check for an empty page.
  if (!address::is_outside_web_address(page_url)) page_url.clear();
  return page_url;
}

std::u16string match_key(std::u16string_view text) {
  std::u16string key;
  key.reserve(text.size());
  for (const char16_t c : text) {
    // Accented letters below 256 are dropped, so "café" keys as "caf", while characters of other
    // scripts are kept whole.
    const bool kept = c >= 256 || c == u' ' || (c >= u'0' && c <= u'9') ||
                      (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (kept) key.push_back(c);
  }
  return key;
}

float similarity(std::u16string_view title, std::u16string_view search_text) {
  const KeyedTexts k = keyed(title, search_text);
  size_t hits = 0;
  for (const std::u16string& word : k.words) {
    // For the search "Jasper Vale - Song" the key is "jasper vale  song " with four spaces and the
    // words jasper, vale, "", song, "". The title "Jasper Vale - Song (Official Video)" holds
    // three of them, giving 0.75.
    if (contains(k.title, word)) ++hits;
  }
  // The appended space makes spaces at least 1.
  return static_cast<float>(hits) / static_cast<float>(k.spaces);
}

int all_words_flag(std::u16string_view title, std::u16string_view search_text) {
  const KeyedTexts k = keyed(title, search_text);
  for (const std::u16string& word : k.words) {
    // Empty words are skipped, so double spaces in the search do not fail the check.
    if (!word.empty() && !contains(k.title, word)) return 0;
  }
  return 1;
}

int keyword_filter(std::u16string_view title, std::u16string_view search_text) {
  const std::u16string t = text::to_lower(title);
  const std::u16string q = text::to_lower(search_text);
  for (const std::u16string_view keyword : kRejectKeywords) {
    // A keyword that the search text also holds is allowed, so a search that asks for a live
    // version can accept titles with "live".
    if (contains(t, keyword) && !contains(q, keyword)) return 0;
  }
  return 1;
}

int official_marker(std::u16string_view title) {
  const std::u16string t = text::to_lower(title);
  // Lower-casing first lets any casing of the three phrases match.
  return contains(t, u"official video") || contains(t, u"official music video") ||
                 contains(t, u"(official)")
             ? 1
             : 0;
}

}  // namespace qv::agent
