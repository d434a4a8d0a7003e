// Last.fm's web site, host www.last.fm: the videos page of a track,
// "/music/<artist>/_/<title>/+videos". Artist and title are matched against the catalog's songs
// without regard to letter case, percent-decoded and with "+" read as a space; the rest of the
// request target belongs to the title, so that a "?" in a title (sent as it is) still finds
// the song. Unknown tracks answer 404.
//
// The page holds two video lists: first a small one of related videos (other tracks, in a list
// whose class only begins like the track's), then the track's own list. That one shows the
// song's videos flagged "lastfm" in catalog order: a corvan upload as a "source-corvan" item
// whose thumbnail on i.corvan.example names the corvan id, a video of another site as an item of
// that site, and, second in the list, a clip of a video site the sandbox does not have.
#include <string>
#include <vector>

#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"
#include "platform/text/encoding.h"
#include "platform/text/lowercase.h"

namespace qv::web {
namespace {

constexpr std::string_view kPrefix = "/music/";
constexpr std::string_view kSuffix = "/+videos";
constexpr std::string_view kTitleMark = "/_/";
constexpr std::size_t kRelatedItems = 4;

std::u16string folded(std::string_view utf8) {
  return text::to_lower(text::utf8_to_utf16(utf8));
}

std::string decoded(std::string_view part) {
  return httplib::detail::decode_url(std::string(part), true);
}

// The index of the song the target names, or -1.
long song_of(const Catalog& catalog, std::string_view target) {
  if (target.substr(0, kPrefix.size()) != kPrefix ||
      target.size() < kPrefix.size() + kSuffix.size() ||
      target.substr(target.size() - kSuffix.size()) != kSuffix)
    return -1;
  target = target.substr(kPrefix.size(), target.size() - kPrefix.size() - kSuffix.size());
  const auto mark = target.find(kTitleMark);
  if (mark == std::string_view::npos) return -1;
  const std::u16string artist = folded(decoded(target.substr(0, mark)));
  const std::u16string title = folded(decoded(target.substr(mark + kTitleMark.size())));
  for (std::size_t i = 0; i < catalog.songs.size(); ++i) {
    const Song& s = catalog.songs[i];
    if (folded(s.artist) == artist && folded(s.title) == title) return static_cast<long>(i);
  }
  return -1;
}

// A name as Last.fm writes it in its addresses: percent-encoded, spaces as "+".
std::string url_name(std::string_view name) {
  const std::string encoded = percent_encode(name);
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded.compare(i, 3, "%20") == 0) {
      out += '+';
      i += 2;
    } else {
      out += encoded[i];
    }
  }
  return out;
}

std::string item(std::string_view source, const std::string& page, const std::string& title,
                 const std::string& thumbnail) {
  const std::string shown = html_escape(title);
  return "<li class=\"source-" + std::string(source) + " video-list-item\">\n<a href=\"" +
         html_escape(page) + "\" class=\"video-link\" title=\"" + shown + "\">\n<img src=\"" +
         thumbnail + "\" alt=\"\" width=\"120\" height=\"90\">\n</a>\n<p class=\"video-title\">" +
         shown + "</p>\n</li>\n";
}

std::string corvan_item(const Video& v) {
  return item("corvan", page_url(v), v.title,
              "http://i.corvan.example/vi/" + v.id + "/default.jpg");
}

// One item per line of the catalog: its corvan upload, else its first site's.
std::string video_item(const Catalog& catalog, const Video& v) {
  if (const Video* corvan = same_upload_on(catalog, v, "corvan")) return corvan_item(*corvan);
  return item(v.site, page_url(v), v.title, thumb_url(v));
}

std::string clip_item(const Song& s) {
  return item("dailyclips", "http://www.dailyclips.example/video/x" + s.id,
              s.artist + " - " + s.title + " (fan clip)",
              "http://img.dailyclips.example/vi/" + s.id + "dc/default.jpg");
}

// The first video of each line flagged "lastfm" of the song, in catalog order.
std::vector<const Video*> listed_lines(const Catalog& catalog, std::size_t song) {
  std::vector<const Video*> lines;
  for (const Video& v : catalog.videos) {
    if (v.song != song || !v.lastfm) continue;
    if (lines.empty() || lines.back()->upload != v.upload) lines.push_back(&v);
  }
  return lines;
}

// Other tracks' first listed corvan uploads: the artist's other songs first, then the songs
// after this one.
std::string related_items(const Catalog& catalog, std::size_t song) {
  const std::size_t n = catalog.songs.size();
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < n; ++i)
    if (i != song && catalog.songs[i].artist == catalog.songs[song].artist) order.push_back(i);
  for (std::size_t step = 1; step < n; ++step) {
    const std::size_t i = (song + step) % n;
    if (catalog.songs[i].artist != catalog.songs[song].artist) order.push_back(i);
  }
  std::string out;
  std::size_t shown = 0;
  for (std::size_t i : order) {
    if (shown == kRelatedItems) break;
    for (const Video* v : listed_lines(catalog, i)) {
      if (const Video* corvan = same_upload_on(catalog, *v, "corvan")) {
        out += corvan_item(*corvan);
        ++shown;
        break;
      }
    }
  }
  return out;
}

std::string page(const Catalog& catalog, std::size_t song) {
  const Song& s = catalog.songs[song];
  const std::string artist = html_escape(s.artist);
  const std::string title = html_escape(s.title);
  const std::string track = "/music/" + url_name(s.artist) + "/_/" + url_name(s.title);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Videos: " +
      title + " by " + artist + " | Last.fm</title>\n</head>\n<body>\n";
  out += "<header class=\"masthead\"><a href=\"/\" class=\"logo\">Last.fm</a></header>\n";
  out += "<h1 class=\"header-title\"><a href=\"" + html_escape(track) + "\">" + title +
         "</a></h1>\n<h2 class=\"header-artist\"><a href=\"/music/" +
         html_escape(url_name(s.artist)) + "\">" + artist + "</a></h2>\n";
  out +=
      "<section class=\"related-videos\">\n<h3>More videos</h3>\n"
      "<ul class=\"clearit videos  video-list-compact\">\n" +
      related_items(catalog, song) + "</ul>\n</section>\n";
  out +=
      "<section class=\"track-videos\">\n<h3>Videos</h3>\n<ul class=\"clearit videos  "
      "video-list\">\n";
  const std::vector<const Video*> lines = listed_lines(catalog, song);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += video_item(catalog, *lines[i]);
    if (i == 0) out += clip_item(s);
  }
  if (lines.empty()) out += clip_item(s);
  out += "</ul>\n</section>\n<footer class=\"footer\">Last.fm</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace

bool serve_lastfm_web(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if ((req.method != "GET" && req.method != "HEAD") ||
      req.target.substr(0, kPrefix.size()) != kPrefix)
    return false;
  const long song = song_of(site.catalog, req.target);
  if (song < 0) return false;
  res.set_content(page(site.catalog, static_cast<std::size_t>(song)), kHtml);
  return true;
}

}  // namespace qv::web
