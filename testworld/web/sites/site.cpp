/*
 * Helpers the site handlers share: a strict page-number parse, a catalog lookup limited to one
 * site, and the bare 404 page.
 */
#include "testworld/web/sites/site.h"

#include <charconv>

namespace qv::web {

long long page_number(const std::string& text, long long fallback) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Only a wholly numeric text counts; "" or "3x" yields fallback, while "-2" passes as -2.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return fallback;
  return n;
}

const Video* site_video(const Catalog& catalog, std::string_view site, std::string_view id) {
  const Video* v = find_video(catalog, id);
  return v && v->site == site ? v : nullptr;
}

void not_found(httplib::Response& res) {
  res.status = 404;
  res.set_content("<!DOCTYPE html>\n<html><body><h1>404 Not Found</h1></body></html>\n", kHtml);
}

}  // namespace qv::web
