/*
 * Parses, resolves and rewrites URLs with libcurl's URL API, accepting only http and https
 * results. It also builds the CONNECT_TO entry that sends a URL's host and port to where the host
 * map routes them. Each call parses into a fresh handle that a unique_ptr frees.
 */
#include "platform/inet/url.h"

#include <curl/curl.h>

#include <memory>

#include "platform/hostmap/hostmap.h"

namespace qv::inet {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Spaces are accepted and characters that need it are percent-encoded, rather than the URL being
// rejected.
constexpr unsigned kSetFlags = CURLU_URLENCODE | CURLU_ALLOW_SPACE;

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  // A missing part, such as a URL without a port, gives nullopt.
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// The whole URL when `u` holds an http or https one.
std::optional<std::string> web_url(CURLU* u) {
  auto scheme = part(u, CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return std::nullopt;
  return part(u, CURLUPART_URL);
}

bool is_ipv6(const std::string& host) {
  // A host part holds no port, so a colon can only come from an IPv6 literal.
  return host.find(':') != std::string::npos;
}

std::string bracketed(const std::string& host) {
  // "::1" becomes "[::1]"; an already bracketed host is left alone.
  if (is_ipv6(host) && host.front() != '[') return "[" + host + "]";
  return host;
}

}  // namespace

std::optional<std::string> normalize_url(const std::string& url) {
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), kSetFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return web_url(u.get());
}

std::string connection_url(const std::string& host, uint16_t port, const std::string& path) {
  std::string url = port == 443 ? "https://" : "http://";
  url += bracketed(host);
  if (port != 0) url += ":" + std::to_string(port);
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

std::optional<std::string> resolve_location(const std::string& base, const std::string& location) {
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), kSetFlags) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), kSetFlags) != CURLUE_OK) {
    return std::nullopt;
  }
  return web_url(u.get());
}

std::string connect_to_entry(const std::string& url) {
  Url u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), kSetFlags) != CURLUE_OK) return {};
  auto host = part(u.get(), CURLUPART_HOST);
  // With the default-port flag, a URL without a port gives 80 for http and 443 for https.
  auto port_text = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!host || !port_text) return {};
  const auto port = static_cast<uint16_t>(std::stoul(*port_text));
  const hostmap::Endpoint target = hostmap::route(*host, port);
  std::string plain = *host;
  // libcurl returns IPv6 hosts in brackets, so the route target is compared without them.
  if (plain.size() >= 2 && plain.front() == '[') plain = plain.substr(1, plain.size() - 2);
  if (target.host == plain && target.port == port) return {};
  return bracketed(*host) + ":" + *port_text + ":" + bracketed(target.host) + ":" +
         std::to_string(target.port);
}

}  // namespace qv::inet
