// pelvar's video page "/video/<id>.html". Alternate videos (by their position on the site) give
// the media in an embedded player's percent-encoded configuration or in a download script.
#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

std::string player(const Video& v) {
  const std::string media = media_url("media.pelvar.example", v, ".mp4");
  if (v.site_index % 2 == 0) {
    return "<embed src=\"/player.swf\" flashvars=\"config={&quot;file=" + percent_encode(media) +
           "&quot;,&quot;autostart&quot;:false}\">\n";
  }
  return "<script>var video = {\"downloadUrl\":\"" + json_escape(media) + "\"};</script>\n";
}

std::string page(const Video& v) {
  const std::string title = html_escape(v.title);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + title +
         " - pelvar</title>\n<meta name=\"title\" content=\"" + title +
         "\">\n</head>\n<body>\n<h1>" + title + "</h1>\n<div id=\"player\">\n" + player(v) +
         "</div>\n</body></html>\n";
}

}  // namespace

bool serve_pelvar_pages(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  std::string_view id = segment_after(raw_path(req), "/video/");
  if (id.size() > 5 && id.substr(id.size() - 5) == ".html") id.remove_suffix(5);
  const Video* v = site_video(site.catalog, "pelvar", id);
  if (!v) return false;
  res.set_content(page(*v), kHtml);
  return true;
}

}  // namespace qv::web
