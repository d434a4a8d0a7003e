// corvan's watch page "/watch?v=<id>" with its stream map (an FLV, an MP4 at 64 kb/s, the MP4
// at the video's own bitrate, and a locked HD stream), and the small embedded player page
// "/embed/<id>" that other sites show; its playlist pages come from corvan_playlists.cpp.
#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"
#include "testworld/web/video_facts.h"

namespace qv::web {
namespace {

// All three fetchable streams in the map are addressed on this host.
constexpr const char* kMediaHost = "media.corvan.example";

// The map is four comma-separated entries of the form "format|number|quality|address". The hd720
// entry holds "locked" where the others hold an address, so only the first three point at media.
std::string stream_map(const Video& v) {
  return "FLV|5|240p|" + media_url(kMediaHost, v, ".flv") + ",MP4|36|small|" +
         media_url(kMediaHost, v, "-64k.mp4") + ",MP4|18|medium|" +
         media_url(kMediaHost, v, ".mp4") + ",MP4|22|hd720|locked";
}

std::string watch_page(const Catalog& catalog, const Video& v) {
  const std::string title = html_escape(v.title);
  std::string keywords;
  // Tags are joined with ", ", and the first tag gets no separator; a video without tags leaves
  // the keywords attribute empty.
  for (const std::string& tag : tags(catalog, v)) keywords += (keywords.empty() ? "" : ", ") + tag;
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                    " - corvan</title>\n";
  out += "<meta name=\"title\" content=\"" + title + "\">\n";
  out += "<meta name=\"description\" content=\"" + html_escape(description(catalog, v)) + "\">\n";
  out += "<meta name=\"keywords\" content=\"" + html_escape(keywords) + "\">\n";
  out += "<meta itemprop=\"uploadDate\" content=\"" + date_iso(upload_date(v)) + "\">\n";
  out += "<meta itemprop=\"ratingValue\" content=\"" + std::to_string(v.rating) + "\">\n";
  out += "<link itemprop=\"thumbnailUrl\" href=\"" + thumb_url(v) + "\">\n";
  out += "<link itemprop=\"author\" content=\"" + uploader(v) + "\">\n";
  // The title is escaped once and the same text fills <title>, the title meta and the headline.
  out += "</head>\n<body>\n<h1>" + title + "</h1>\n<div id=\"player\"></div>\n";
  // The stream map goes into a double-quoted script string as built, with no further escaping.
  out += "<script>var streamMap = \"" + stream_map(v) + "\";</script>\n</body>\n</html>\n";
  return out;
}

// The embed page links back to the full watch page through the site's own URL, passing the id as
// the v field.
std::string embed_page(const Video& v) {
  const std::string title = html_escape(v.title);
  return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
         " - corvan</title>\n</head>\n<body>\n<div id=\"player\" data-video-id=\"" + v.id +
         "\"></div>\n<a href=\"" + site_url("corvan") + "/watch?v=" + v.id + "\">" + title +
         "</a>\n</body>\n</html>\n";
}

}  // namespace

// Only GET and HEAD are answered. "/playlist" is handed on, "/watch" reads its id from the v
// field, and every other path is tried as an embed address. A false return leaves the request to
// the rest of Server::handle, which ends in not_found.
bool serve_corvan_pages(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  const std::string_view path = raw_path(req);
  if (path == "/playlist") return serve_corvan_playlist(site, req, res);
  if (path == "/watch") {
    const Video* v = site_video(site.catalog, "corvan", form_field(raw_query(req), "v"));
    if (!v) return false;
    res.set_content(watch_page(site.catalog, *v), kHtml);
    return true;
  }
  // This is reached for any path other than the two above, so an address naming no corvan video
  // after "/embed/" returns false.
  const Video* v = site_video(site.catalog, "corvan", segment_after(path, "/embed/"));
  if (!v) return false;
  res.set_content(embed_page(*v), kHtml);
  return true;
}

}  // namespace qv::web
