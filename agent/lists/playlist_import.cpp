#include "agent/lists/playlist_import.h"

#include "agent/normalise.h"
#include "agent/lists/track_lists.h"
#include "common/download.h"
#include "common/html_decode.h"
#include "common/markers.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"

namespace qv::agent {
namespace {

constexpr std::u16string_view kCorvanName = u".corvan.";
constexpr std::u16string_view kTitleAttribute = u"title=\"";
constexpr std::u16string_view kDash = u" - ";
// How far before a " - " the delimiter of its title may stand.
constexpr size_t kReach = 20;
// Start markers are this long, the delimiter being their last character.
constexpr size_t kMarkerLength = 6;
// Pages with more "artist - title" attributes than this are read by their title attributes.
constexpr int kTitleAttributePages = 5;

// The position of needle at or after from; npos when from is past the end.
size_t find_from(std::u16string_view text, std::u16string_view needle, size_t from) {
  return from > text.size() ? std::u16string_view::npos : text.find(needle, from);
}

// Step 3 of reading a page: the title attributes with "  " read as " - " and "-Video" dropped;
// returns how many of them read "artist - title".
int clean_title_attributes(std::u16string& text) {
  int dash_titles = 0;
  // Positions count from 1 (0: none yet); each search starts 6 past the last find.
  for (size_t position = 0;;) {
    const size_t found = find_from(text, kTitleAttribute, position + 5);
    if (found == std::u16string::npos) break;
    position = found + 1;
    const size_t open = text.find(u'"', found);
    const size_t close = text.find(u'"', open + 1);
    if (close == std::u16string::npos) continue;
    const std::u16string value = text.substr(open + 1, close - open - 1);
    if (value.empty()) continue;
    const std::u16string cleaned = replace_all(replace_all(value, u"  ", kDash), u"-Video", u"");
    if (cleaned.find(kDash) != std::u16string::npos) ++dash_titles;
    if (cleaned != value) {
      text = replace_all(text, u"\"" + value + u"\"", u"\"" + cleaned + u"\"");
    }
  }
  return dash_titles;
}

struct TitlePattern {
  std::u16string start_marker;
  char16_t delimiter = 0;
  std::u16string end_marker;
};

bool is_delimiter(char16_t c) {
  return c == u'"' || c == u'>' || c == u'\'';
}

// Calls visit(position of a character before a " - ", at most kReach before it) for every
// " - " of the text, the positions counting from 0.
template <typename Visit>
void before_each_dash(std::u16string_view text, Visit visit) {
  for (size_t position = 0;;) {
    const size_t found = find_from(text, kDash, position + 3);
    if (found == std::u16string_view::npos) break;
    position = found + 1;
    for (size_t k = 0; k <= kReach && k <= found; ++k) visit(found - k);
  }
}

// The six characters ending at the delimiter at, counted most often in the page.
TitlePattern learn_pattern(std::u16string_view text) {
  TitlePattern pattern;
  size_t best = 0;
  before_each_dash(text, [&](size_t at) {
    const char16_t c = text[at];
    if (!is_delimiter(c) || at + 1 < kMarkerLength) return;
    const std::u16string_view prefix = text.substr(at + 1 - kMarkerLength, kMarkerLength);
    const size_t count = count_of(text, prefix);
    if (count > best) {
      best = count;
      pattern.start_marker = prefix;
      pattern.delimiter = c;
      pattern.end_marker = c == u'>' ? u"<" : std::u16string(1, c);
    }
  });
  return pattern;
}

std::vector<std::u16string> extract(std::u16string_view text, const TitlePattern& pattern) {
  std::vector<std::u16string> titles;
  if (pattern.start_marker.empty()) return titles;
  before_each_dash(text, [&](size_t at) {
    if (text[at] != pattern.delimiter || at + 1 < kMarkerLength ||
        text.substr(at + 1 - kMarkerLength, kMarkerLength) != pattern.start_marker) {
      return;
    }
    // The marker is looked for from one character before it.
    const size_t from = at + 1 >= kMarkerLength + 1 ? at + 1 - kMarkerLength - 1 : 0;
    std::u16string title = text::without_controls(
        decode_html_text(text_between(text, pattern.start_marker, pattern.end_marker, from + 1)));
    if (!title.empty()) titles.push_back(std::move(title));
  });
  return titles;
}

std::optional<std::u16string> fetch_with_session(qinet* session, std::u16string_view url) {
  DownloadRecord record = new_download_record();
  download_to_memory(session, url, record);
  std::optional<std::u16string> text;
  if (record.length > 0) {
    text = text::utf8_to_utf16(
        std::string_view(static_cast<const char*>(record.block), static_cast<size_t>(record.length)));
  }
  free_download_record(record);
  return text;
}

}  // namespace

std::u16string corvan_playlist_id(std::u16string_view url) {
  const std::u16string padded = std::u16string(url) + u"&";
  std::u16string id = text_between(padded, u"list=", u"&");
  if (id.empty()) id = text_between(padded, u"playlists/", u"&");
  return id;
}

std::optional<std::vector<std::u16string>> feed_titles(std::u16string_view feed) {
  const std::u16string body = text_between(feed, kPlaylistIdEnd, u"</feed>");
  const std::u16string marked = replace_all(body, u"</entry>", u"</entry>\x01");
  std::vector<std::u16string> entries = split_fields(marked, u"\x01");
  entries.pop_back();  // what follows the last entry
  if (entries.empty()) return std::nullopt;
  std::vector<std::u16string> titles;
  for (const std::u16string& entry : entries) {
    if (entry.empty()) continue;
    std::u16string title = text::without_controls(
        decode_html_text(trim_spaces(text_between(entry, u"<title type='text'>", u"<"))));
    if (!title.empty()) titles.push_back(std::move(title));
  }
  return titles;
}

std::vector<std::u16string> page_titles(std::u16string_view page) {
  std::u16string text = clean_playlist_page(page);
  const int dash_titles = clean_title_attributes(text);
  text = replace_all(text, u"- -", u"-");
  TitlePattern pattern;
  if (dash_titles > kTitleAttributePages) {
    pattern = {u"itle=\"", u'"', u"\""};
  } else {
    pattern = learn_pattern(text);
  }
  return extract(text, pattern);
}

std::u16string import_playlist(std::u16string_view url, const FetchText& fetch) {
  if (url.empty()) return {};
  if (url.find(kCorvanName) != std::u16string_view::npos) {
    const std::u16string id = corvan_playlist_id(url);
    if (!id.empty()) {
      if (const std::optional<std::u16string> feed = fetch(std::u16string(kCorvanFeedPrefix) + id)) {
        if (const auto titles = feed_titles(*feed)) return json_track_list(*titles);
      }
    }
  }
  const std::optional<std::u16string> page = fetch(url);
  if (!page) return {};
  return json_track_list(page_titles(*page));
}

std::u16string run_playlist_import_job(std::u16string_view url, qinet* session) {
  return import_playlist(url, [session](std::u16string_view address) {
    return fetch_with_session(session, address);
  });
}

}  // namespace qv::agent
