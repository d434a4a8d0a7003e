// wrenlo's video page "/video/<id>" (anything after a further "/" is ignored) and its video
// information service "/devxml/videoinfo/<id>", an XML text in ISO-8859-1.
#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"
#include "testworld/web/video_facts.h"

namespace qv::web {
namespace {

// The page names the video's id in a hidden form field always, and in a script object on
// every other page (even positions), so that both ways of finding it are in use.
std::string page(const Catalog& catalog, const Video& v) {
  const std::string title = html_escape(v.title);
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + title +
                    " - wrenlo</title>\n<script type=\"text/javascript\">\n";
  out += "var videoTitle = \"" + title + "\";\n";
  if (v.site_index % 2 == 0) out += "var video = {id: " + v.id + ", title: videoTitle};\n";
  out +=
      "</script>\n</head>\n<body>\n<form id=\"cf-player-form\" action=\"/video/" + v.id + "\">\n";
  out += "<input type=\"hidden\" name=\"cf-videoid\" value=\"" + v.id + "\">\n</form>\n";
  out += "<h1 class=\"cf-headline\">" + title + "</h1>\n";
  out += "<div class=\"cf-video-description\">\n<span itemprop=\"description\">" +
         html_escape(description(catalog, v)) + "</span>\n</div>\n";
  out += "</body>\n</html>\n";
  return out;
}

// A title inside CDATA: HTML-escaped like the pages, and "]" as a reference so that it can
// never end the section early.
std::string cdata_title(const Video& v) {
  std::string t;
  for (char c : html_escape(v.title)) {
    if (c == ']')
      t += "&#93;";
    else
      t += c;
  }
  return latin1_with_references(t);
}

std::string video_info(const Video* v, std::string_view id) {
  std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<videoinfo>\n<video>\n";
  if (!v) {
    out += "<id>" + html_escape(id) + "</id>\n<error>unknown video</error>\n";
  } else {
    out += "<id>" + v->id + "</id>\n";
    out += "<title><![CDATA[" + cdata_title(*v) + "]]></title>\n";
    out += "<filename><![CDATA[\n" + media_url("media.wrenlo.example", *v, ".mp4") +
           "\n]]></filename>\n";
    out += "<imageurl>" + thumb_url(*v) + "</imageurl>\n";
    out += "<duration>" + std::to_string(v->seconds) + "</duration>\n";
  }
  out += "</video>\n</videoinfo>\n";
  return out;
}

}  // namespace

bool serve_wrenlo_pages(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  const std::string_view path = raw_path(req);
  if (const std::string_view id = segment_after(path, "/video/"); !id.empty()) {
    const Video* v = site_video(site.catalog, "wrenlo", id);
    if (!v) return false;
    res.set_content(page(site.catalog, *v), kHtml);
    return true;
  }
  if (const std::string_view id = segment_after(path, "/devxml/videoinfo/"); !id.empty()) {
    res.set_content(video_info(site_video(site.catalog, "wrenlo", id), id),
                    "text/xml; charset=ISO-8859-1");
    return true;
  }
  return false;
}

}  // namespace qv::web
