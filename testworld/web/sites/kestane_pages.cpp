// kestane's video page "/video/<id>" (also "/video/<slug>/<id>"), and the URL service of its
// origin host that names the media, "/flash/getURL.jsp?productId=<id>&cacheBuster=<n>".
#include "testworld/web/page_text.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

constexpr const char* kError = "<div id=\"ERROR_CONT\">Product not available</div>";

// "/video/<id>" and "/video/<id>/" name the id in the first field, "/video/<slug>/<id>" in the
// second.
std::string_view page_id(std::string_view path) {
  if (path.substr(0, 7) != "/video/") return {};
  path.remove_prefix(7);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) return path;
  const std::string_view second = path.substr(slash + 1);
  return second.empty() ? path.substr(0, slash) : second.substr(0, second.find('/'));
}

// Every fifth page lacks the headline, so the title has to come from <title>.
std::string page(const Video& v) {
  const std::string title = html_escape(v.title);
  std::string out = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" +
                    title + " - SKARN Powered By KESTANE</title>\r\n</head>\r\n<body>\r\n";
  if (v.site_index % 5 != 4) out += "<h2 id=\"itemtitle\" class=\"title\">" + title + "</h2>\r\n";
  out += "<div id=\"player\"></div>\r\n<script type=\"text/javascript\">\r\n";
  out += "var so = new SWFObject(\"/flash/skarnplayer.swf\", \"player\", \"480\", \"360\");\r\n";
  out += "so.addVariable(\"config\", \"{url* : *" + media_url("media.kestane.example", v, ".flv") +
         "?a=1$b=2*, autoPlay* : *false*}\");\r\n";
  out += "so.write(\"player\");\r\n</script>\r\n</body>\r\n</html>\r\n";
  return out;
}

std::string error_page() {
  return "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
         "<title>SKARN Powered By KESTANE</title>\r\n</head>\r\n<body>\r\n" +
         std::string(kError) + "\r\n</body>\r\n</html>\r\n";
}

}  // namespace

bool serve_kestane_pages(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  const std::string_view id = page_id(raw_path(req));
  if (id.empty()) return false;
  if (const Video* v = site_video(site.catalog, "kestane", id)) {
    res.set_content(page(*v), kHtml);
  } else {
    res.status = 404;
    res.set_content(error_page(), kHtml);
  }
  return true;
}

// The media address between two line ends; the error block for unknown and "urlerror" videos;
// an MP4 address for "notflv" videos.
bool serve_kestane_origin(SiteContext& site, const httplib::Request& req, httplib::Response& res) {
  if ((req.method != "GET" && req.method != "HEAD") || raw_path(req) != "/flash/getURL.jsp")
    return false;
  const Video* v = site_video(site.catalog, "kestane", form_field(raw_query(req), "productId"));
  if (!v || v->url_error) {
    res.set_content(kError, kHtml);
    return true;
  }
  res.set_content(
      "\n" + media_url("media.kestane.example", *v, v->not_flv ? ".mp4" : ".flv") + "\n",
      "text/plain; charset=utf-8");
  return true;
}

}  // namespace qv::web
