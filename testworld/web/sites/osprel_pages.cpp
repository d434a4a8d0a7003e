// osprel's video page "/watch/<id>/" (the final "/" may be missing). Its own player takes a
// percent-encoded JSON configuration naming the media on the site's CDN with an access token;
// videos flagged "embed" show the corvan site's player for the same upload instead.
#include <cstdio>

#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"
#include "testworld/web/video_facts.h"

namespace qv::web {
namespace {

std::string hex(std::uint32_t n, int digits) {
  char out[16];
  std::snprintf(out, sizeof out, "%0*x", digits, static_cast<unsigned>(n));
  return out;
}

// The CDN's access token: digits "_" hex "%2B" hex "%255Bhq%255D". It carries escapes of its
// own, so the page shows them escaped once more.
std::string access_token(const Video& v) {
  const std::uint32_t h = stable_hash(v.id + "/token");
  return std::to_string(1230000000u + h % 90000000u) + "_" + hex(stable_hash(v.id), 8) + "%2B" +
         hex(h >> 8, 6) + "%255Bhq%255D";
}

std::string own_player(const Video& v) {
  const std::string config =
      "{\"mediaURL\":\"" + json_escape(media_url("cdn.osprel.example", v, ".mp4")) +
      "\",\"params\":[{\"name\":\"__gda__\",\"value\":\"" + access_token(v) + "\"}]}";
  char rank[16];
  std::snprintf(rank, sizeof rank, "%.1f", v.rating / 20.0);
  std::string out = "<object id=\"osprelplayer\" type=\"application/x-shockwave-flash\" ";
  out += "data=\"/vp/osprelplayer.swf\" width=\"640\" height=\"360\">\n";
  out += "<param name=\"movie\" value=\"/vp/osprelplayer.swf\">\n";
  out += "<param name=\"flashvars\" value=\"" + percent_encode(config) + "\">\n";
  out += "<embed src=\"/vp/osprelplayer.swf\" flashvars='itemID=" + v.id +
         "&amp;autoplay=0&rank=" + rank + "&'>\n</object>\n";
  return out;
}

std::string corvan_player(const Video& corvan) {
  return "<iframe width=\"640\" height=\"360\" src=\"//www.corvan.example/embed/" + corvan.id +
         "\" frameborder=\"0\"></iframe>\n<embed src=\"/vp/corvanplayer.swf\" flashvars='itemID=" +
         corvan.id + "&autoplay=0'>\n";
}

std::string page(const Catalog& catalog, const Video& v) {
  const std::string title = html_escape(v.title);
  const std::string user = uploader(v);
  const Video* corvan = v.embed ? same_upload_on(catalog, v, "corvan") : nullptr;
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                    " - Video</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
  out += "<div id=\"player\">\n" + (corvan ? corvan_player(*corvan) : own_player(v)) + "</div>\n";
  out += "<script>var digg_bodytext = '<p>" + html_escape(description(catalog, v)) +
         "</p>';</script>\n";
  out += "<div class=\"submitter\">Submitter:<br /><a href=\"/user/" + user + "\" title=\"" + user +
         "\">" + user + "</a></div>\n";
  out += "<ul class=\"details\">\n<li>Updated: " + date_iso(upload_date(v)) +
         " </li>\n<li>Views: " + group_thousands(v.views, ',') + "</li>\n</ul>\n";
  out += "<dl><dt>Tags:</dt><dd>";
  const auto words = tags(catalog, v);
  for (std::size_t i = 0; i < words.size(); ++i) {
    out += (i ? ", " : "") + std::string("<a href=\"/tags/") + percent_encode(words[i]) + "/\">" +
           html_escape(words[i]) + "</a>";
  }
  out += "</dd></dl>\n</body>\n</html>\n";
  return out;
}

}  // namespace

bool serve_osprel_pages(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  const Video* v = site_video(site.catalog, "osprel", segment_after(raw_path(req), "/watch/"));
  if (!v) return false;
  res.set_content(page(site.catalog, *v), kHtml);
  return true;
}

}  // namespace qv::web
