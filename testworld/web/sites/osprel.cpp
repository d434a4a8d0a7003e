// osprel: "/tags/<%XX text>/page-<n>/?filters=..." answers 24 items a page; page addresses
// alternate between absolute and relative; ratings as "Rated x.y" out of 5.
#include <cstdio>
#include <regex>

#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "testworld/web/search.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

// The page size is fixed at 24 items.
constexpr long long kPerPage = 24;

std::string item(const Video& v, std::size_t index, bool again) {
  const std::string title = html_escape(v.title);
  // Parity is taken from the item's place on its page, so each page starts with an absolute
  // address at index 0, then a relative one at index 1, and so on.
  const std::string link = (index % 2 ? "" : site_url("osprel")) + page_path(v, again);
  char rated[16];
  // Dividing by 20 puts the rating on a scale of 5 with one decimal; a rating of 90 shows as
  // "Rated 4.5".
  std::snprintf(rated, sizeof rated, "%.1f", v.rating / 20.0);
  std::string out = "  <li id=\"i" + v.id + "\" class=\"video-item\">\n";
  out += "    <a " + (v.no_link ? std::string() : "href=\"" + link + "\" ") + "title=\"" + title +
         "\" class=\"thumb-link\">\n";
  out += "      <img data-src=\"" + thumb_url(v) + "\" src=\"/static/blank.gif\" alt=\"\">\n";
  out += "      <span>" + format_length(v.seconds) + "</span>\n";
  out += "    </a>\n";
  out += "    <div class=\"ItemInfo\">" + title + "</div>\n";
  out += "    <div class=\"ItemStats\">\n";
  // The tabs and the space inside "<em >" are part of the markup the page gives out.
  out += "      <em >Rated " + std::string(rated) + "</em> | \t\t\t\t<em >" +
         group_thousands(v.views, ',') + "</em> views\n";
  out += "    </div>\n  </li>\n";
  return out;
}

}  // namespace

namespace {

// The search's address, in the site's three forms: the plain tag search, the sorted one
// ("f/tags/<search>/<sort>/page-<n>/") and the one within a category
// ("tags/<category>/<search>/<sort>/page-<n>/"); sort and category do not change the hits.
bool search_address(const std::string& path, std::string& text, std::string& page) {
  // The regexes are built once. regex_match has to cover the whole path, and the trailing "/" is
  // optional. The search text may be empty, but the page must be digits.
  static const std::regex kPlain("/tags/([^/]*)/page-([0-9]+)/?");
  static const std::regex kSorted("/f/tags/([^/]*)/[^/]+/page-([0-9]+)/?");
  static const std::regex kCategory("/tags/[^/]+/([^/]*)/[^/]+/page-([0-9]+)/?");
  std::smatch m;
  // The forms do not overlap, because kPlain allows only one segment between "/tags/" and "page-".
  // The && chain stops at the first form that matches, so m holds that form's groups.
  if (!std::regex_match(path, m, kPlain) && !std::regex_match(path, m, kSorted) &&
      !std::regex_match(path, m, kCategory)) {
    return false;
  }
  text = m[1].str();
  page = m[2].str();
  return true;
}

}  // namespace

bool serve_osprel(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  std::string text, page_text;
  if (req.method != "GET" || !search_address(std::string(raw_path(req)), text, page_text)) {
    return false;
  }
  // With false, httplib decodes %XX escapes but keeps "+" as a plus, unlike pelvar's decoding.
  const std::string query = httplib::detail::decode_url(text, false);
  const long long page = page_number(page_text, 1);
  const auto hits = search(catalog, "osprel", query);
  // Page 2, for example, covers hits 24 to 47; a page past the end gives an empty list and the
  // notice below.
  const auto items = slice(hits, (page - 1) * kPerPage, kPerPage);

  std::string body = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                     html_escape(query) + " videos - osprel</title>\n</head>\n<body>\n";
  body += "<ul class=\"videos\">\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    body += item(*items[i], i, listed_again(hits, items, i));
  body += "</ul>\n";
  if (items.empty()) body += "<p class=\"empty\">No videos found.</p>\n";
  body += "</body>\n</html>\n";
  res.set_content(body, kHtml);
  return true;
}

}  // namespace qv::web
