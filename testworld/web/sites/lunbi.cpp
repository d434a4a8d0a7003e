// lunbi: results come by POST to "/search/loadMoreVideos/" with mySearch, offset and limit; the
// answer is a list fragment. limit is the index of the last item counted from offset, so
// "offset=0&limit=39" gives items 0 to 39. Titles write " - " as " &mdash; ".
#include "testworld/web/page_address.h"
#include "testworld/web/page_text.h"
#include "testworld/web/search.h"
#include "testworld/web/sites/site.h"

namespace qv::web {
namespace {

constexpr long long kMaxItems = 100;

std::string dashed(std::string title) {
  for (auto at = title.find(" - "); at != std::string::npos; at = title.find(" - ", at + 9))
    title.replace(at, 3, " &mdash; ");
  return title;
}

std::string item(const Video& v, std::size_t index, bool again) {
  const std::string title = dashed(html_escape(v.title));
  const std::string link = (index % 2 ? site_url("lunbi") : "") + page_path(v, again);
  std::string out = "<li class=\"browse-content-item-videos\" data-id=\"" + v.id + "\">\n";
  out += "  <a" + (v.no_link ? std::string() : " href=\"" + link + "\"") + " title=\"" + title +
         "\" class=\"browse-thumb\">\n";
  out += "    <img src=\"" + thumb_url(v) + "\" alt=\"\">\n  </a>\n";
  out += "  <p class=\"browse-title\">" + title + "</p>\n</li>\n";
  return out;
}

}  // namespace

bool serve_lunbi(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "POST" || (req.path != "/search/loadMoreVideos/" &&
                               req.path != "/search/loadMoreVideos"))
    return false;
  const std::string query = form_field(req.body, "mySearch");
  const long long offset = page_number(form_field(req.body, "offset"), 0);
  const long long limit = page_number(form_field(req.body, "limit"), 39);
  const auto hits = search(catalog, "lunbi", query);
  const auto items = slice(hits, offset, std::min(limit + 1, kMaxItems));

  std::string body = "<!-- results " + std::to_string(offset) + " -->\n";
  for (std::size_t i = 0; i < items.size(); ++i)
    body += item(*items[i], i, listed_again(hits, items, i));
  if (items.empty()) body += "<li class=\"browse-end\">No more videos</li>\n";
  res.set_content(body, kHtml);
  return true;
}

}  // namespace qv::web
