// The corvan site's playlists: the data host's feed "/feeds/api/playlists/<id>" (gdata), an
// Atom feed whose entries follow the "cv:playlistId" element, one per song titled
// "Artist - Title"; and the site's own page "/playlist?list=<id>" listing the same songs.
// Unknown playlists answer 404; an empty playlist has a feed without entries.
#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

// Everything after this prefix is taken whole as the playlist id, so "/feeds/api/playlists/abc/x"
// looks up "abc/x".
constexpr std::string_view kFeedPath = "/feeds/api/playlists/";
constexpr std::string_view kPlaylistOwner = "sandboxmixer";

std::string song_name(const Song& s) {
  return s.artist + " - " + s.title;
}

// The upload a playlist entry plays: the song's right video on corvan, else its first corvan
// upload; null when the site has none.
const Video* entry_video(const Catalog& catalog, std::size_t song) {
  // A right video returns at once; otherwise the earliest corvan upload in catalog order is kept.
  const Video* first = nullptr;
  for (const Video& v : catalog.videos) {
    if (v.song != song || v.site != "corvan") continue;
    if (v.right) return &v;
    if (!first) first = &v;
  }
  return first;
}

std::string entry(const Catalog& catalog, const Playlist& p, std::size_t position) {
  // position counts from 0. number counts from 1 and is used both in the entry id ("PLE1") and in
  // cv:position.
  const std::size_t song = p.songs[position];
  const Song& s = catalog.songs[song];
  const std::string number = std::to_string(position + 1);
  // The title is escaped once and reused in both <title> and media:title.
  const std::string title = html_escape(song_name(s));
  std::string out = "<entry>\n<id>http://gdata.corvan.example/feeds/api/playlists/" + p.id +
                    "/PLE" + number + "</id>\n<title type='text'>" + title + "</title>\n";
  const Video* v = entry_video(catalog, song);
  if (v) {
    // The "&" joining the feature parameter is written as "&amp;" because it sits inside an XML
    // attribute.
    out += "<link rel='alternate' type='text/html' href='" + html_escape(page_url(*v)) +
           "&amp;feature=cvplaylist'/>\n";
  }
  out += "<media:group><media:title type='plain'>" + title + "</media:title>";
  // A song with no corvan upload still gets an entry, but without a link or a duration.
  if (v) out += "<cv:duration seconds='" + std::to_string(v->seconds) + "'/>";
  out += "</media:group>\n<cv:position>" + number + "</cv:position>\n</entry>\n";
  return out;
}

std::string feed(const Catalog& catalog, const Playlist& p) {
  std::string out =
      "<?xml version='1.0' encoding='UTF-8'?>\n<feed xmlns='http://www.w3.org/2005/Atom' "
      "xmlns:openSearch='http://a9.com/-/spec/opensearch/1.1/' "
      "xmlns:media='http://search.yahoo.com/mrss/' "
      "xmlns:cv='http://gdata.corvan.example/schemas/2007'>\n";
  out += "<id>http://gdata.corvan.example/feeds/api/playlists/" + p.id + "</id>\n";
  // The playlist's own title comes before its id; only the entries after the id are songs.
  out += "<title type='text'>" + html_escape(p.name) + "</title>\n";
  out += "<author><name>" + std::string(kPlaylistOwner) + "</name></author>\n";
  // totalResults counts all songs, including those without a video, so it always equals the number
  // of entries.
  out += "<openSearch:totalResults>" + std::to_string(p.songs.size()) +
         "</openSearch:totalResults>\n<cv:playlistId>" + p.id + "</cv:playlistId>\n";
  // Entries follow the playlist's song order.
  for (std::size_t i = 0; i < p.songs.size(); ++i) out += entry(catalog, p, i);
  out += "</feed>\n";
  return out;
}

std::string playlist_page(const Catalog& catalog, const Playlist& p) {
  const std::string name = html_escape(p.name);
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + name +
                    " | corvan</title>\n</head>\n<body>\n<h1 class=\"pl-header\">" + name +
                    "</h1>\n<p class=\"pl-owner\">" + std::string(kPlaylistOwner) + "</p>\n";
  // An empty playlist gets a notice instead of an empty list.
  if (p.songs.empty()) {
    out += "<p class=\"pl-empty\">This playlist has no videos yet.</p>\n";
  } else {
    out += "<ol class=\"pl-videos\">\n";
    for (std::size_t i = 0; i < p.songs.size(); ++i) {
      const std::size_t song = p.songs[i];
      const Video* v = entry_video(catalog, song);
      // For corvan, page_path gives "/watch?v=<id>", so the list and index parameters join with an
      // escaped "&". A song with no video links back to this playlist page.
      const std::string href =
          v ? page_path(*v) + "&amp;list=" + p.id + "&amp;index=" + std::to_string(i + 1)
            : "/playlist?list=" + p.id;
      out += "<li class=\"pl-video\"><a href=\"" + href + "\" title=\"" +
             html_escape(song_name(catalog.songs[song])) + "\">" +
             html_escape(catalog.songs[song].title) + "</a></li>\n";
    }
    out += "</ol>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace

bool serve_corvan_feed(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = raw_path(req);
  // Only the raw path is matched; HEAD is answered like GET.
  if ((req.method != "GET" && req.method != "HEAD") ||
      path.substr(0, kFeedPath.size()) != kFeedPath)
    return false;
  // The feed answers an unknown id itself with a 404 and returns true, so no later handler sees
  // it.
  const Playlist* p = find_playlist(site.catalog, path.substr(kFeedPath.size()));
  if (!p) {
    res.status = 404;
    res.set_content("Playlist not found\n", "text/plain; charset=utf-8");
    return true;
  }
  res.set_content(feed(site.catalog, *p), "application/atom+xml; charset=utf-8");
  return true;
}

bool serve_corvan_playlist(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if ((req.method != "GET" && req.method != "HEAD") || raw_path(req) != "/playlist") return false;
  const Playlist* p = find_playlist(site.catalog, form_field(raw_query(req), "list"));
  // An unknown playlist here returns false, leaving the request unhandled rather than giving a 404
  // as the feed does.
  if (!p) return false;
  res.set_content(playlist_page(site.catalog, *p), kHtml);
  return true;
}

}  // namespace qv::web
