// wrenlo: "/suche/<text>/uservideos/<sort>/<page>/?search=<text>" answers 20 items a page, one
// tag a line, ending every page with the serp_2 image line; ratings as five fishes.
#include <regex>

#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "testworld/web/search.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

constexpr long long kPerPage = 20;

// again goes to page_path for the item's link; a no_link item swaps both anchors for spans with
// the same classes, and a zero view count leaves its span empty.
std::string item(const Video& v, bool again) {
  const std::string title = html_escape(v.title);
  const std::string link = page_path(v, again);
  std::string out = "<li class=\"cf-video-list-item\">\n";
  out += "<div class=\"liz_cf-video-list-item-image\">\n";
  out += v.no_link ? "<span class=\"cf-thumb\">\n" : "<a href=\"" + link + "\" class=\"cf-thumb\">\n";
  out += "<img src=\"" + thumb_url(v) + "\" width=\"160\" height=\"120\" alt=\"\">\n";
  out += v.no_link ? "</span>\n" : "</a>\n";
  out += "</div>\n<div class=\"cf-video-list-item-info\">\n";
  out += v.no_link ? "<span class=\"cf-headline cf-bold\">" + title + "</span>\n"
                   : "<a href=\"" + link + "\" class=\"cf-headline cf-bold\">" + title + "</a>\n";
  // Length as the site shows it: minutes unpadded, so "3:45" has four characters.
  out += "L&auml;nge:<span>" + format_length(v.seconds) +
         "</span> &middot; Aufrufe: <span class=\"cf-headline cf-bold\">" +
         (v.views > 0 ? std::to_string(v.views) : "") + "</span><br>\n";
  // Fish n (from 0) is full when rating - 20n >= 20 and half when >= 10: rating 55 gives full,
  // full, half, empty, empty.
  out += "<div class=\"cf-voting-fishes\">\n";
  for (int i = 0; i < 5; ++i) {
    const int left = v.rating - i * 20;
    out += std::string("<span class=\"cf-voting-fish ") +
           (left >= 20 ? "cf-voting-fish-full" : left >= 10 ? "cf-voting-fish-half"
                                                            : "cf-voting-fish-empty") +
           "\"></span>\n";
  }
  out += "</div>\n</div>\n</li>\n";
  return out;
}

}  // namespace

bool serve_wrenlo(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  // regex_match must cover the whole path: four segments after /suche/ with an optional trailing
  // "/", only the page segment captured and limited to digits; the text and sort segments are
  // ignored, the query's search field is used instead.
  static const std::regex kPath("/suche/[^/]*/uservideos/[^/]*/([0-9]+)/?");
  std::smatch m;
  const std::string path(raw_path(req));
  if (req.method != "GET" || !std::regex_match(path, m, kPath)) return false;
  const std::string query = form_field(raw_query(req), "search");
  // The digits-only capture can still fail to parse when it overflows long long, and page 1 is
  // used then.
  const long long page = page_number(m[1].str(), 1);
  const auto hits = search(catalog, "wrenlo", query);
  const auto items = slice(hits, (page - 1) * kPerPage, kPerPage);

  std::string body =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + html_escape(query) +
      " - wrenlo Suche</title>\n</head>\n<body>\n<ul class=\"cf-video-list\">\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    body += item(*items[i], listed_again(hits, items, i));
  body += "</ul>\n";
  // The empty notice comes after the empty list instead of replacing it.
  if (items.empty()) body += "<p class=\"cf-empty\">Keine Treffer.</p>\n";
  // The serp_2 image closes every page, empty ones included.
  body += "<div class=\"cf-serp-end\">\n<img src=\"" + site_url("wrenlo") +
          "/v2/search/serp_2.jpg\" alt=\"\">\n</div>\n</body>\n</html>\n";
  res.set_content(body, kHtml);
  return true;
}

}  // namespace qv::web
