// corvan: "/results?q=<text>&page=N" answers plain text, one hit a line,
// "<id>|<title>|<m:ss>|<views>|<thumbnail URL>", 20 lines a page, empty past the last hit.
#include "testworld/web/page_text.h"
#include "testworld/web/search.h"
#include "testworld/web/sites/site.h"

namespace qv::web {

bool serve_corvan(const Catalog& catalog, const httplib::Request& req, httplib::Response& res) {
  constexpr long long kPerPage = 20;
  if (req.method != "GET" || req.path != "/results") return false;
  const std::string query = form_field(raw_query(req), "q");
  const long long page = page_number(form_field(raw_query(req), "page"), 1);
  std::string body;
  const auto hits = search(catalog, "corvan", query);
  for (const Video* v : slice(hits, (page - 1) * kPerPage, kPerPage)) {
    // The title is entity-encoded, so it never holds "|"; a stray "|" or line end becomes a space.
    std::string title = html_escape(v->title);
    for (char& c : title) if (c == '|' || c == '\n' || c == '\r') c = ' ';
    body += v->id + "|" + title + "|" + format_length(v->seconds) + "|" +
            std::to_string(v->views) + "|" + thumb_url(*v) + "\n";
  }
  res.set_content(body, "text/plain; charset=utf-8");
  return true;
}

}  // namespace qv::web
