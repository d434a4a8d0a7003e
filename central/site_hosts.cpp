/*
 * Keeps a lower-cased list of allowed page hosts and checks a page address against it. The scheme
 * must be http or https, and the authority must be plain ASCII with no user name. An optional
 * all-digit port is removed before the host is looked up. Letter case is ignored in both the list
 * and the address.
 */
#include "central/site_hosts.h"

#include <algorithm>

namespace qv::central {
namespace {

char lower(char c) {
  // Lowers ASCII letters only, so characters outside ASCII never become host letters.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

SiteHosts::SiteHosts(std::string_view list) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view name = trimmed(list.substr(0, comma));
    if (!name.empty()) hosts_.push_back(lowered(name));
    // A trailing comma ends the loop with nothing left, and empty names between commas are
    // skipped.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
}

bool SiteHosts::accepts(std::u16string_view page_url) const {
  const size_t scheme_end = page_url.find(u"://");
  if (scheme_end == std::u16string_view::npos) return false;
  std::string scheme;
  for (char16_t c : page_url.substr(0, scheme_end)) {
    // Characters above 126 cannot appear in the scheme; the cast to char below is safe only
    // because of this check.
    if (c > 126) return false;
    scheme += lower(static_cast<char>(c));
  }
  if (scheme != "http" && scheme != "https") return false;
  // The authority ends where the path, query or fragment begins (a backslash counts as a
  // slash, as browsers read it); it is plain ASCII, without a user name.
  std::u16string_view rest = page_url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of(u"/?#\\"));
  std::string authority;
  for (char16_t c : rest) {
    if (c > 126 || c <= 32 || c == u'@') return false;
    authority += lower(static_cast<char>(c));
  }
  const size_t colon = authority.find(':');
  if (colon != std::string::npos) {
    const std::string_view port = std::string_view(authority).substr(colon + 1);
    // The port value is not range-checked: any one to five digits pass, so "host:99999" is
    // accepted.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    authority.resize(colon);
  }
  // Exact match only: a subdomain of a listed host does not match.
  return std::find(hosts_.begin(), hosts_.end(), authority) != hosts_.end();
}

}  // namespace qv::central
