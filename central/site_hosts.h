// Which page addresses the central server keeps: http:// or https:// addresses on one of the
// video sites' page hosts, nothing else (no other scheme, no user name before the host, no
// other host).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::central {

// The video-page hosts of the agent's sites and of the plug-ins.
inline constexpr std::string_view kDefaultSiteHosts =
    "www.corvan.example,www.lunbi.example,www.osprel.example,www.pelvar.example,"
    "www.wrenlo.example,www.tarvik.example,www.kestane.example";

class SiteHosts {
 public:
  // The default hosts.
  SiteHosts() : SiteHosts(kDefaultSiteHosts) {}
  // Host names parted by commas (spaces around them ignored, letter case too). Empty names are
  // left out.
  explicit SiteHosts(std::string_view list);

  // Whether a version with this page address may be kept.
  bool accepts(std::u16string_view page_url) const;

  const std::vector<std::string>& hosts() const { return hosts_; }

 private:
  std::vector<std::string> hosts_;  // lower-case
};

}  // namespace qv::central
