// pelvar: "/videos/<text>/" is the search page itself; "/videos/<text>?sort=1&page=N" answers
// 20 items a page as JSON, with "/" written as "\/".
#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "testworld/web/search.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

constexpr long long kPerPage = 20;

// pictureId counts from 1000 within the page, so every page starts again at 1000. no_link videos
// leave out the linkUrl key. The title is HTML-escaped and then JSON-escaped.
std::string item(const Video& v, std::size_t index, bool again) {
  std::string out = "{\"pictureId\":" + std::to_string(1000 + index) + ",\"thumbUrl\":\"" +
                    json_escape(thumb_url(v)) + "\",";
  if (!v.no_link) out += "\"linkUrl\":\"" + json_escape(page_url(v, again)) + "\",";
  out += "\"title\":\"" + json_escape(html_escape(v.title)) + "\",";
  out += "\"info\":\"L&auml;nge: " + format_length(v.seconds) + "<br>" +
         std::to_string(v.views) + " Aufrufe\",\"id\":\"" + v.id + "\"}";
  return out;
}

}  // namespace

bool serve_pelvar(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  const std::string_view path = raw_path(req);
  // "/videos/" with nothing after it is not a search.
  if (req.method != "GET" || path.substr(0, 8) != "/videos/" || path.size() == 8) return false;
  // A trailing "/" selects the HTML search page. For example, "/videos/abc/" and "/videos/abc"
  // both give the text "abc", and the second answers JSON.
  const bool search_page = path.back() == '/';
  std::string text(path.substr(8, path.size() - 8 - (search_page ? 1 : 0)));
  // Text that still holds a "/", as in "/videos/a/b", is not a search address.
  if (text.find('/') != std::string::npos) return false;
  // With true, "+" becomes a space, so "a+b" searches for "a b".
  const std::string query = httplib::detail::decode_url(text, true);

  if (search_page) {
    // data-source points back at the JSON form of the same address, reusing the undecoded text.
    res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                        html_escape(query) + " - pelvar</title></head>\n<body>\n" +
                        "<div id=\"videoList\" data-source=\"/videos/" + html_escape(text) +
                        "?sort=1\">Lade Videos &hellip;</div>\n</body></html>\n",
                    kHtml);
    return true;
  }
  const long long page = page_number(form_field(raw_query(req), "page"), 1);
  const auto hits = search(catalog, "pelvar", query);
  const auto items = slice(hits, (page - 1) * kPerPage, kPerPage);
  // total counts every hit, second listings included, not just the items on this page.
  std::string body = "{\"page\":" + std::to_string(page) + ",\"total\":" +
                     std::to_string(hits.size()) + ",\"videos\":[";
  for (std::size_t i = 0; i < items.size(); ++i)
    body += (i ? "," : "") + item(*items[i], i, listed_again(hits, items, i));
  body += "]}";
  res.set_content(body, "application/json; charset=utf-8");
  return true;
}

}  // namespace qv::web
