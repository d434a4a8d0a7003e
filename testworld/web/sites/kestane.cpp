// kestane: "/search?query=...&page=N&...numPerPage=50..." answers 50 items a page, one tag a
// line, ending every page with the ERROR_CONT block; views grouped with ",".
#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "testworld/web/search.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

// The page size is fixed here; a numPerPage field in the request is not read.
constexpr long long kPerPage = 50;

// For no_link videos the thumbnail sits in a span instead of a link. again chooses the page path
// used for a video's second listing. Lines end in "\r\n", like the rest of the page.
std::string item(const Video& v, bool again) {
  const std::string title = html_escape(v.title);
  std::string out = "<li id=\"E_" + v.id + "\" class=\"video-item\">\r\n";
  out += v.no_link ? "<span class=\"video-thumb\">\r\n"
                   : "<a href=\"" + page_path(v, again) + "\" class=\"video-thumb\">\r\n";
  out += "<img src=\"" + thumb_url(v) + "\" width=\"160\" height=\"90\" alt=\"\">\r\n";
  out += v.no_link ? "</span>\r\n" : "</a>\r\n";
  out += "<p class=\"video-title\" title=\"" + title + "\">" + title + "</p>\r\n";
  out += "<ul class=\"video-meta\">\r\n";
  out += "<li><strong>" + format_length(v.seconds) + "</strong></li>\r\n";
  out += "<li><strong>" + group_thousands(v.views, ',') + "</strong> Views</li>\r\n";
  out += "</ul>\r\n</li>\r\n";
  return out;
}

}  // namespace

bool serve_kestane(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" || req.path != "/search") return false;
  const std::string query = form_field(raw_query(req), "query");
  const long long page = page_number(form_field(raw_query(req), "page"), 1);
  const auto hits = search(catalog, "kestane", query);
  // Page N covers hits (N-1)*50 to N*50-1, so page 3 is hits 100 to 149. slice clips this, which
  // makes a page past the last hit empty.
  const auto items = slice(hits, (page - 1) * kPerPage, kPerPage);

  std::string body = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>" +
                     html_escape(query) + " | kestane</title>\r\n</head>\r\n<body>\r\n";
  body += "<ul class=\"search-results\">\r\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    body += item(*items[i], listed_again(hits, items, i));
  // The ERROR_CONT block ends every page. It holds the no-match notice only when the page has no
  // items.
  body += "</ul>\r\n<div id=\"ERROR_CONT\">\r\n";
  if (items.empty()) body += "<p>No videos match your search.</p>\r\n";
  body += "</div>\r\n</body>\r\n</html>\r\n";
  res.set_content(body, kHtml);
  return true;
}

}  // namespace qv::web
