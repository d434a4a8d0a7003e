/*
 * Serves the Last.fm web API and its cover pictures from a catalog that is only read. serve_lastfm
 * splits requests by path: "/serve/…" goes to serve_cover, and "/2.0/" has its API key checked
 * before the lowercased method picks chart, search or track_info. Each of these builds an XML body
 * that reply wraps in an "ok" envelope, while fail writes an error envelope instead. Paging goes
 * through page_of and page_slice. cover_kind, chosen by catalog index, decides both which image
 * addresses images lists and what serve_cover agrees to send.
 */
#include "testworld/web/lastfm/lastfm_api.h"

#include <charconv>
#include <vector>

#include "testworld/web/lastfm/covers.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace qv::web {
namespace {

constexpr const char* kXml = "text/xml; charset=utf-8";
constexpr std::string_view kServe = "/serve/";

// The target still holds the query, so it is cut at the first '?'; nothing is decoded, so path
// comparisons see the bytes exactly as sent.
std::string_view raw_path_of(const httplib::Request& req) {
  std::string_view t = req.target;
  return t.substr(0, t.find('?'));
}

// Text content: &, < and > as references; everything else as it is (UTF-8).
std::string xml_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // Double quotes are escaped as well, since search also puts the query inside attribute
      // values.
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A query value as a web API reads it: "+" is a space, then the percent escapes are decoded.
std::string query_value(const httplib::Request& req, std::string_view key) {
  // Reads the raw target, and the first pair whose key matches exactly wins. A pair with no '=' is
  // skipped, and a missing key gives an empty string. Example: "?track=a+b%26c" for "track" gives
  // "a b&c".
  std::string_view query = req.target;
  const std::size_t mark = query.find('?');
  query = mark == std::string_view::npos ? std::string_view() : query.substr(mark + 1);
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    // The min lets the last pair, which has no following '&', empty the query rather than overrun
    // it.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (pair.substr(0, pair.find('=')) != key || pair.find('=') == std::string_view::npos) continue;
    return httplib::detail::decode_url(std::string(pair.substr(key.size() + 1)), true);
  }
  return {};
}

std::string lower(std::string_view utf8) {
  // The text goes through UTF-16 so that letters outside ASCII are lowered too.
  return text::utf16_to_utf8(text::to_lower(text::utf8_to_utf16(utf8)));
}

std::string web_name(std::string_view name) {
  std::string out;
  // Only spaces change, so "Some Artist" becomes "Some+Artist"; other characters are left
  // unescaped.
  for (char c : name) out += c == ' ' ? '+' : c;
  return out;
}

std::string song_url(const Song& song) {
  return "https://www.last.fm/music/" + web_name(song.artist) + "/_/" + web_name(song.title);
}

long long listeners_of(std::size_t index) {
  // Falls with catalog place, so chart order is also listener order. Example: index 0 gives 300000
  // and index 1 gives 225000; playcounts elsewhere are seven times this.
  return 900000 / static_cast<long long>(index + 3);
}

std::string cover_url(const Catalog& catalog, std::size_t index, int side) {
  const CoverKind kind = cover_kind(index);
  // Only JPEG covers get ".jpg"; the broken and missing kinds are addressed as ".png".
  const char* extension = kind == CoverKind::jpeg ? ".jpg" : ".png";
  return "http://" + std::string(kLastFmApiHost) + "/serve/" + std::to_string(side) + "s/" +
         catalog.songs[index].id + extension;
}

std::string images(const Catalog& catalog, std::size_t index) {
  std::string out;
  // The small size is left out only for CoverKind::none; the medium, large and extralarge sizes
  // are always listed.
  if (cover_kind(index) != CoverKind::none) {
    out += "<image size=\"small\">" + cover_url(catalog, index, 34) + "</image>\n";
  }
  out += "<image size=\"medium\">" + cover_url(catalog, index, 64) + "</image>\n";
  out += "<image size=\"large\">" + cover_url(catalog, index, 174) + "</image>\n";
  out += "<image size=\"extralarge\">" + cover_url(catalog, index, 300) + "</image>\n";
  return out;
}

void reply(httplib::Response& res, const std::string& body) {
  res.set_content(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lfm status=\"ok\">\n" + body + "</lfm>\n",
      kXml);
}

void fail(httplib::Response& res, int code, const std::string& message) {
  // Error 6, which covers a missing query or an unknown track, answers HTTP 200; every other code
  // answers 400.
  res.status = code == 6 ? 200 : 400;
  res.set_content(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<lfm status=\"failed\">\n"
      "<error code=\"" +
          std::to_string(code) + "\">" + xml_text(message) + "</error>\n</lfm>\n",
      kXml);
}

long long page_of(const httplib::Request& req) {
  const std::string text = query_value(req, "page");
  long long page = 1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), page);
  // Empty text, anything that is not a whole number, an out-of-range value, or a page below 1 all
  // fall back to page 1. Example: "2x" and "0" give 1, while "3" gives 3.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || page < 1) return 1;
  return page;
}

// The indexes [first, first + count) of hits that exist.
std::vector<std::size_t> page_slice(const std::vector<std::size_t>& hits, long long page,
                                    int size) {
  std::vector<std::size_t> out;
  // Example: with 10 hits, size 4 and page 3, i runs from 8 and is cut at 10, giving hits 8 and 9.
  // A page past the end gives nothing.
  for (long long i = (page - 1) * size; i < page * size && i < static_cast<long long>(hits.size());
       ++i) {
    out.push_back(hits[static_cast<std::size_t>(i)]);
  }
  return out;
}

void chart(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < catalog.songs.size(); ++i) all.push_back(i);
  const long long page = page_of(req);
  const long long pages =
      (static_cast<long long>(all.size()) + kChartPageSize - 1) / kChartPageSize;
  std::string body = "<tracks page=\"" + std::to_string(page) + "\" perPage=\"" +
                     std::to_string(kChartPageSize) + "\" totalPages=\"" + std::to_string(pages) +
                     "\" total=\"" + std::to_string(all.size()) + "\">\n";
  for (std::size_t index : page_slice(all, page, kChartPageSize)) {
    const Song& song = catalog.songs[index];
    body += "<track>\n<name>" + xml_text(song.title) + "</name>\n<duration>" +
            std::to_string(song.seconds) + "</duration>\n<playcount>" +
            std::to_string(listeners_of(index) * 7) + "</playcount>\n<listeners>" +
            std::to_string(listeners_of(index)) + "</listeners>\n<mbid></mbid>\n<url>" +
            xml_text(song_url(song)) + "</url>\n<streamable fulltrack=\"0\">0</streamable>\n" +
            "<artist>\n<name>" + xml_text(song.artist) + "</name>\n<mbid></mbid>\n<url>" +
            xml_text("https://www.last.fm/music/" + web_name(song.artist)) + "</url>\n</artist>\n" +
            images(catalog, index) + "</track>\n";
  }
  reply(res, body + "</tracks>\n");
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added space flushes the last word, and runs of spaces never produce empty words.
  for (char c : text + " ") {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

void search(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  const std::string query = query_value(req, "track");
  const std::vector<std::string> words = words_of(lower(query));
  // A missing or all-space query is refused with error 6 before any matching is done.
  if (words.empty()) return fail(res, 6, "You must supply a track name");
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < catalog.songs.size(); ++i) {
    const std::string name = lower(catalog.songs[i].artist + " " + catalog.songs[i].title);
    bool all = true;
    // Each word only has to be a substring of "artist title", so "blue sky" matches artist
    // "Bluebird" with title "Skyline".
    for (const std::string& word : words) all = all && name.find(word) != std::string::npos;
    if (all) hits.push_back(i);
  }
  const long long page = page_of(req);
  std::string body = "<results for=\"" + xml_text(query) +
                     "\" xmlns:opensearch=\"http://a9.com/-/spec/opensearch/1.1/\">\n"
                     "<opensearch:Query role=\"request\" searchTerms=\"" +
                     xml_text(query) + "\" startPage=\"" + std::to_string(page) +
                     "\" />\n<opensearch:totalResults>" + std::to_string(hits.size()) +
                     "</opensearch:totalResults>\n<opensearch:startIndex>" +
                     std::to_string((page - 1) * kSearchPageSize) + "</opensearch:startIndex>\n" +
                     "<opensearch:itemsPerPage>" + std::to_string(kSearchPageSize) +
                     "</opensearch:itemsPerPage>\n<trackmatches>\n";
  for (std::size_t index : page_slice(hits, page, kSearchPageSize)) {
    const Song& song = catalog.songs[index];
    body += "<track>\n<name>" + xml_text(song.title) + "</name>\n<artist>" + xml_text(song.artist) +
            "</artist>\n<url>" + xml_text(song_url(song)) +
            "</url>\n<streamable fulltrack=\"0\">0</streamable>\n<listeners>" +
            std::to_string(listeners_of(index)) + "</listeners>\n" + images(catalog, index) +
            "<mbid></mbid>\n</track>\n";
  }
  reply(res, body + "</trackmatches>\n</results>\n");
}

void track_info(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  const std::string artist = lower(query_value(req, "artist"));
  const std::string title = lower(query_value(req, "track"));
  // Both names must match in full, ignoring case; the first song in catalog order wins, and its id
  // is 1000 plus its index.
  for (std::size_t i = 0; i < catalog.songs.size(); ++i) {
    const Song& song = catalog.songs[i];
    if (lower(song.artist) != artist || lower(song.title) != title) continue;
    return reply(res, "<track>\n<id>" + std::to_string(1000 + i) + "</id>\n<name>" +
                          xml_text(song.title) + "</name>\n<mbid></mbid>\n<url>" +
                          xml_text(song_url(song)) + "</url>\n<duration>" +
                          std::to_string(song.seconds * 1000LL) +
                          "</duration>\n<streamable fulltrack=\"0\">0</streamable>\n<listeners>" +
                          std::to_string(listeners_of(i)) + "</listeners>\n<playcount>" +
                          std::to_string(listeners_of(i) * 7) + "</playcount>\n<artist>\n<name>" +
                          xml_text(song.artist) + "</name>\n<mbid></mbid>\n</artist>\n" +
                          "<toptags></toptags>\n</track>\n");
  }
  fail(res, 6, "Track not found");
}

// "/serve/<side>s/<id>.<png|jpg>"
bool serve_cover(const Catalog& catalog, std::string_view path, httplib::Response& res) {
  path.remove_prefix(kServe.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos || slash < 2 || path[slash - 1] != 's') return false;
  int side = 0;
  const auto [end, ec] = std::from_chars(path.data(), path.data() + slash - 1, side);
  if (ec != std::errc() || end != path.data() + slash - 1 || side < 8 || side > 512) return false;
  const std::string_view file = path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view id = file.substr(0, dot);
  const std::string_view extension = file.substr(dot + 1);
  for (std::size_t i = 0; i < catalog.songs.size(); ++i) {
    if (catalog.songs[i].id != id) continue;
    const CoverKind kind = cover_kind(i);
    // The extension must agree with the kind: a broken cover is sent only as png, a JPEG only as
    // jpg, and png and none covers only as png. A mismatch returns false.
    if (kind == CoverKind::broken && extension == "png") {
      res.set_content(broken_png(), "image/png");
    } else if (kind == CoverKind::jpeg && extension == "jpg") {
      res.set_content(cover_jpeg(id, side), "image/jpeg");
    } else if (kind != CoverKind::jpeg && kind != CoverKind::broken && extension == "png") {
      res.set_content(cover_png(id, side), "image/png");
    } else {
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace

CoverKind cover_kind(std::size_t song_index) {
  // Example: song 10 gives 10 % 6 = 4, which is broken; song 11 gives 5, which is none.
  switch (song_index % 6) {
    case 0:
    case 2:
      return CoverKind::png;
    case 1:
    case 3:
      return CoverKind::jpeg;
    case 4:
      return CoverKind::broken;
    default:
      return CoverKind::none;
  }
}

std::string small_cover_url(const Catalog& catalog, std::size_t song_index) {
  return cover_kind(song_index) == CoverKind::none ? std::string()
                                                   : cover_url(catalog, song_index, 34);
}

bool serve_lastfm(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = raw_path_of(req);
  // Cover requests are answered before the key check, so they need no api_key. Any other path
  // returns false, while any "/2.0/" request returns true.
  if (path.substr(0, kServe.size()) == kServe) return serve_cover(catalog, path, res);
  if (path != "/2.0/" && path != "/2.0//2.0/") return false;
  // The key is checked before the method, so a wrong key gets error 10 even when the method is
  // unknown.
  if (query_value(req, "api_key") != kLastFmApiKey) {
    fail(res, 10, "Invalid API key - You must be granted a valid key by last.fm");
    return true;
  }
  // The method is lowercased, so "track.getInfo" matches "track.getinfo".
  const std::string method = lower(query_value(req, "method"));
  if (method == "chart.gettoptracks")
    chart(catalog, req, res);
  else if (method == "track.search")
    search(catalog, req, res);
  else if (method == "track.getinfo")
    track_info(catalog, req, res);
  else
    fail(res, 3, "Invalid Method - No method with that name in this package");
  return true;
}

}  // namespace qv::web
