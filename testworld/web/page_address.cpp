#include "testworld/web/page_address.h"

#include "testworld/web/page_text.h"

namespace qv::web {
namespace {

// The text after prefix up to the next "/"; empty when path does not start with prefix.
std::string_view segment(std::string_view path, std::string_view prefix) {
  // substr clamps when path is shorter than prefix, so a short path simply fails the comparison
  // rather than throwing.
  if (path.substr(0, prefix.size()) != prefix) return {};
  path.remove_prefix(prefix.size());
  return path.substr(0, path.find('/'));
}

// kestane: "/video/<id>", "/video/<id>/" or "/video/<slug>/<id>".
std::string_view kestane_id(std::string_view path) {
  // A trailing "/" or a slug before the id both reduce to the id. "/video/my-song/abc" gives first
  // "my-song" and second "abc". "/video/abc/" leaves second empty, so the result is "abc".
  const std::string_view first = segment(path, "/video/");
  if (first.empty()) return {};
  // 7 is the length of "/video/"; the rest of the path begins at the "/" after the first segment,
  // or is empty when there is none.
  const std::string_view second = segment(path.substr(7 + first.size()), "/");
  return second.empty() ? first : second;
}

std::string_view id_on(std::string_view site, std::string_view path, std::string_view query) {
  // corvan carries the id only in the "v" query field and only on "/watch"; the caller has already
  // decoded it.
  if (site == "corvan") return path == "/watch" ? query : std::string_view();
  if (site == "wrenlo") return segment(path, "/video/");
  if (site == "tarvik" || site == "osprel") return segment(path, "/watch/");
  if (site == "lunbi") return segment(path, "/videos/");
  if (site == "kestane") return kestane_id(path);
  std::string_view id = segment(path, "/video/");  // pelvar
  // Only a suffix with something before it is stripped: "abc.html" gives "abc", while a bare
  // ".html" is kept.
  if (id.size() > 5 && id.substr(id.size() - 5) == ".html") id.remove_suffix(5);
  return id;
}

}  // namespace

std::string page_path(const Video& v, bool again) {
  const std::string& id = v.id;
  if (v.site == "corvan") return "/watch?v=" + id;
  if (v.site == "wrenlo") return "/video/" + id + (again ? "/" + slug(v.title) : "");
  if (v.site == "tarvik") return "/watch/" + id + (again ? "/" + slug(v.title) : "");
  if (v.site == "osprel") return "/watch/" + id + (again ? "" : "/");
  if (v.site == "kestane") return again ? "/video/" + slug(v.title) + "/" + id : "/video/" + id;
  if (v.site == "lunbi") return "/videos/" + id + (again ? "" : "/");
  return "/video/" + id + (again ? ".html" : "");  // pelvar
}

std::string page_url(const Video& v, bool again) {
  // A video that names its own page address always gets it, and again is then ignored.
  if (!v.page_address.empty()) return v.page_address;
  return "http://www." + v.site + ".example" + page_path(v, again);
}

const Video* video_of_page(const Catalog& catalog, std::string_view url) {
  constexpr std::string_view kScheme = "http://www.";
  if (url.substr(0, kScheme.size()) != kScheme) return nullptr;
  url.remove_prefix(kScheme.size());
  const auto path_at = url.find('/');
  if (path_at == std::string_view::npos) return nullptr;
  std::string_view host = url.substr(0, path_at);
  // A port such as ":8080" is dropped before the domain check.
  host = host.substr(0, host.find(':'));
  constexpr std::string_view kDomain = ".example";
  if (host.size() <= kDomain.size() || host.substr(host.size() - kDomain.size()) != kDomain)
    return nullptr;
  const std::string_view site = host.substr(0, host.size() - kDomain.size());
  std::string_view path = url.substr(path_at);
  // The fragment is cut first so that a "#" inside the query does not reach form_field.
  path = path.substr(0, path.find('#'));
  const auto q = path.find('?');
  const std::string query =
      q == std::string_view::npos ? std::string() : form_field(path.substr(q + 1), "v");
  path = path.substr(0, q);
  const std::string_view id = id_on(site, path, query);
  const Video* v = id.empty() ? nullptr : find_video(catalog, id);
  return v && v->site == site ? v : nullptr;
}

}  // namespace qv::web
