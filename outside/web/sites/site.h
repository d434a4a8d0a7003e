// The pages of the fictional sites. Each site answers the requests that reached its host and
// returns false for a path it does not serve (the server then answers 404).
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "outside/web/catalog.h"

namespace qv::web {

using SiteHandler = bool (*)(const Catalog&, const httplib::Request&, httplib::Response&);

bool serve_wrenlo(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_tarvik(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_osprel(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_kestane(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_lunbi(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_pelvar(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_corvan(const Catalog&, const httplib::Request&, httplib::Response&);

// The request target as sent, split at "?", still percent-encoded.
inline std::string_view raw_path(const httplib::Request& req) {
  std::string_view t = req.target;
  return t.substr(0, t.find('?'));
}
inline std::string_view raw_query(const httplib::Request& req) {
  std::string_view t = req.target;
  const auto q = t.find('?');
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

// A page number from a query value: the number, or fallback when missing or malformed.
long long page_number(const std::string& text, long long fallback);

inline std::string site_url(std::string_view site) {
  return "http://www." + std::string(site) + ".example";
}
inline std::string thumb_url(const Video& v) {
  return site_url(v.site) + "/thumbs/" + v.id + ".jpg";
}

inline constexpr const char* kHtml = "text/html; charset=utf-8";

}  // namespace qv::web
