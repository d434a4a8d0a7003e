// lunbi's video page "/videos/<id>/" and the player host's request service
// "/player/requestVideo?ai=<id>&viewhash=<26 letters>&device=html5%2Eonsite". Videos flagged
// "noplayer" are refused by the service; their pages carry a fallback instead, on alternate
// videos an embedded player or a download configuration.
#include <algorithm>
#include <cctype>

#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

// Videos with an even site_index get an embedded player with the media in flashvars. Odd ones get
// a download configuration whose address carries the percent-encoded title as name. That whole
// address is JSON-escaped after it is built.
std::string fallback(const Video& v) {
  const std::string media = media_url("media.lunbi.example", v, ".mp4");
  if (v.site_index % 2 == 0)
    return "<embed src=\"/player.swf\" flashvars=\"file=" + media + "\">\n";
  return "<script>var cfg = {\"downloadUrl\":\"" +
         json_escape(media + "?name=" + percent_encode(v.title)) + "\"};</script>\n";
}

std::string page(const Video& v) {
  // The same text fills the page title, og:title and the share block's data-text.
  const std::string shown = html_escape(v.title) + " music video on LUNBI";
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + shown +
                    "</title>\n<meta property=\"og:title\" content=\"" + shown +
                    "\">\n</head>\n<body>\n<div class=\"share\" data-text=\"" + shown +
                    "\"></div>\n";
  // Videos that the player service refuses get the fallback. The others get the player div, whose
  // id and device match the fields the service reads.
  out += v.no_player ? fallback(v)
                     : "<div id=\"lunbi-player\" data-ai=\"" + v.id +
                           "\" data-device=\"html5.onsite\"></div>\n";
  out += "</body>\n</html>\n";
  return out;
}

// The hash must be exactly 26 ASCII letters. The c < 0x80 test keeps the locale from letting
// isalpha accept bytes above ASCII. For example, 26 letters pass, while 25 letters, or 26
// characters with one digit, fail.
bool view_hash_ok(std::string_view hash) {
  return hash.size() == 26 && std::all_of(hash.begin(), hash.end(), [](unsigned char c) {
           return c < 0x80 && std::isalpha(c);
         });
}

}  // namespace

bool serve_lunbi_pages(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  // The id is the segment after "/videos/". An id naming no lunbi video returns false, leaving the
  // request to later handlers.
  const Video* v = site_video(site.catalog, "lunbi", segment_after(raw_path(req), "/videos/"));
  if (!v) return false;
  res.set_content(page(*v), kHtml);
  return true;
}

bool serve_lunbi_player(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if ((req.method != "GET" && req.method != "HEAD") || raw_path(req) != "/player/requestVideo")
    return false;
  const std::string_view query = raw_query(req);
  const Video* v = site_video(site.catalog, "lunbi", form_field(query, "ai"));
  std::string body;
  // The hash is checked before the video, so a bad hash gives "invalid view hash" even for an
  // unknown id. Every answer keeps the default status and reports failure only in its JSON.
  if (!view_hash_ok(form_field(query, "viewhash"))) {
    body = "{\"status\":\"error\",\"message\":\"invalid view hash\"}";
  } else if (!v || v->no_player) {
    body = "{\"status\":\"error\",\"message\":\"video not available for this device\"}";
  } else {
    // The success answer gives the media address, JSON-escaped, and the length in whole seconds.
    body = "{\"status\":\"ok\",\"video\":{\"url\":\"" +
           json_escape(media_url("media.lunbi.example", *v, ".mp4")) +
           "\",\"duration\":" + std::to_string(v->seconds) + "}}";
  }
  res.set_content(body, "application/json; charset=utf-8");
  return true;
}

}  // namespace qv::web
