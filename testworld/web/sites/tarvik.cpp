// tarvik: "news.php?lpage=N&searchWord=..." answers 20 items a page in single-quoted HTML;
// non-ASCII as decimal references, views grouped with ".", ratings as five stars, some
// thumbnails in longdesc.
#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "testworld/web/search.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

// Items per result page; page N shows hits (N-1)*20 up to N*20-1, so page 3 starts at hit 40.
constexpr long long kPerPage = 20;

std::string stars(int rating) {
  std::string out;
  for (int i = 0; i < 5; ++i) {
    // Each star covers 20 rating points: rating 70 gives left 70, 50, 30 (red), 10 (half) and -10
    // (grey).
    const int left = rating - i * 20;
    const char* cls = left >= 20 ? "m_star_red" : left >= 10 ? "m_star_half" : "m_star_grey";
    out += "<img class='" + std::string(cls) + "' src='/img/star.gif' alt='*' />";
  }
  return out;
}

// index is the position within the current page, not in the whole hit list, so the lazy thumbnails
// fall on the 3rd, 6th, 9th ... item of every page; again goes to page_path for the link.
std::string item(const Video& v, int index, bool again) {
  // The site writes every non-ASCII character as a decimal reference.
  const std::string title = html_escape_ascii(v.title);
  const std::string link = page_path(v, again);
  // Every third thumbnail loads lazily: the real address sits in longdesc.
  const std::string img = index % 3 == 2
      ? "<img class='vThumb' src='/img/loading.gif' longdesc='" + thumb_url(v) + "' alt='' />"
      : "<img class='vThumb' src='" + thumb_url(v) + "' alt='' />";
  std::string out = "<div class='sCenter vViews'>\n";
  // With no_link the thumbnail and the title stay unlinked: the title anchor loses its href but
  // keeps its class and title attribute.
  out += v.no_link ? " <span class='vPic'>" + img + "</span>\n"
                   : " <a href='" + link + "'>" + img + "</a>\n";
  out += " <p><a class='vLink' title='" + title + "'" +
         (v.no_link ? "" : " href='" + link + "'") + ">" + title + "</a></p>\n";
  // Length and grouped view count share one paragraph; the count's span id is "vc" followed by the
  // video id.
  out += " <p class='vInfo'>L&auml;nge: " + format_length(v.seconds) +
         "<br />Aufrufe: <span id='vc" + v.id + "'>" + group_thousands(v.views, '.') +
         "</span></p>\n";
  out += " <div class='rating'>" + stars(v.rating) + "</div>\n</div>\n";
  return out;
}

}  // namespace

bool serve_tarvik(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  // Only GET on /news.php; anything else returns false so the server answers 404.
  if (req.method != "GET" || req.path != "/news.php") return false;
  const std::string query = form_field(raw_query(req), "searchWord");
  // A missing or malformed lpage falls back to page 1.
  const long long page = page_number(form_field(raw_query(req), "lpage"), 1);
  const auto hits = search(catalog, "tarvik", query);
  const auto items = slice(hits, (page - 1) * kPerPage, kPerPage);

  std::string body =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>tarvik - " +
      html_escape(query) + "</title></head>\n<body>\n<div id=\"searchResults\">\n";
  // The notice appears only when the slice is empty, e.g. when the page lies past the last hit.
  if (items.empty()) body += "<p class=\"noResults\">Keine Videos gefunden.</p>\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    body += item(*items[i], static_cast<int>(i), listed_again(hits, items, i));
  body += "</div>\n<div class=\"pager\">Seite " + std::to_string(page) + "</div>\n";
  body += "<div class=\"footer\"><a href=\"/impressum.php\">Impressum</a></div>\n</body></html>\n";
  res.set_content(body, kHtml);
  return true;
}

}  // namespace qv::web
