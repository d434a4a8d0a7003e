// The pages of the fictional sites. Each site answers the requests that reached its host and
// returns false for a path it does not serve (the server then answers 404).
#pragma once

#include <httplib.h>

#include <atomic>
#include <string>
#include <string_view>

#include "testworld/web/catalog.h"

namespace qv::web {

// What the video pages and services work from: the catalog, and the little state they keep
// between the requests of one server run.
struct SiteContext {
  explicit SiteContext(const Catalog& c) : catalog(c) {}
  const Catalog& catalog;
  // tarvik: login posts seen so far of the account whose first two tries fail.
  std::atomic<int> flaky_login_posts{0};
};

using SiteHandler = bool (*)(const Catalog&, const httplib::Request&, httplib::Response&);
using PageHandler = bool (*)(SiteContext&, const httplib::Request&, httplib::Response&);

bool serve_wrenlo(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_tarvik(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_osprel(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_kestane(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_lunbi(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_pelvar(const Catalog&, const httplib::Request&, httplib::Response&);
bool serve_corvan(const Catalog&, const httplib::Request&, httplib::Response&);

// Video pages and the services beside them, by host.
bool serve_wrenlo_pages(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_tarvik_pages(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_osprel_pages(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_kestane_pages(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_kestane_origin(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_lunbi_pages(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_lunbi_player(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_pelvar_pages(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_corvan_pages(SiteContext&, const httplib::Request&, httplib::Response&);
// The corvan site's playlists: its data host's feed, and the site's page (served by
// serve_corvan_pages).
bool serve_corvan_feed(SiteContext&, const httplib::Request&, httplib::Response&);
bool serve_corvan_playlist(SiteContext&, const httplib::Request&, httplib::Response&);
// Last.fm's web site: the videos page of a track.
bool serve_lastfm_web(SiteContext&, const httplib::Request&, httplib::Response&);
// A music blog with its playlists as charts, tapes and clip lists.
bool serve_mixtape(SiteContext&, const httplib::Request&, httplib::Response&);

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

// The text after prefix up to the next "/"; empty when path does not start with prefix.
inline std::string_view segment_after(std::string_view path, std::string_view prefix) {
  if (path.substr(0, prefix.size()) != prefix) return {};
  path.remove_prefix(prefix.size());
  return path.substr(0, path.find('/'));
}

// A page number from a query value: the number, or fallback when missing or malformed.
long long page_number(const std::string& text, long long fallback);

inline std::string site_url(std::string_view site) {
  return "http://www." + std::string(site) + ".example";
}
inline std::string thumb_url(const Video& v) {
  return site_url(v.site) + "/thumbs/" + v.id + ".jpg";
}
// A media address on one of the sites' media hosts ("media.wrenlo.example"); every host
// serves /media/. A video that names its media address elsewhere gets that one.
inline std::string media_url(std::string_view host, const Video& v, std::string_view ext) {
  if (!v.media_address.empty()) return v.media_address;
  return "http://" + std::string(host) + "/media/" + v.id + std::string(ext);
}

// The video with this id when this site carries it, else null.
const Video* site_video(const Catalog& catalog, std::string_view site, std::string_view id);

// The server's answer for a path nobody serves.
void not_found(httplib::Response& res);

inline constexpr const char* kHtml = "text/html; charset=utf-8";

}  // namespace qv::web
