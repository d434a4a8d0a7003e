/*
 * Turns the host map text into host-resolver rules for the embedded browser and adds them to its
 * flags.
 */
#include "ui/core/songs/browser_host_rules.h"

#include "platform/hostmap/hostmap.h"

namespace qv::ui {

std::string browser_host_rules(std::string_view connect_to) {
  std::string rules;
  for (const hostmap::Entry& entry : hostmap::parse(connect_to)) {
    if (entry.connect_host.empty() || hostmap::is_numeric_address(entry.host)) continue;
    std::string pattern = entry.host.empty() ? "*" : entry.host;
    if (!entry.port.empty()) pattern += ":" + entry.port;
    std::string target = entry.connect_host;
    if (!entry.connect_port.empty()) target += ":" + entry.connect_port;
    rules += "MAP " + pattern + " " + target + ", ";
  }
  return rules.empty() ? rules : rules + "EXCLUDE 127.0.0.1";
}

std::string browser_flags(std::string_view flags, std::string_view rules) {
  std::string out(flags);
  if (rules.empty()) return out;
  if (!out.empty()) out += ' ';
  return out + "--host-resolver-rules=\"" + std::string(rules) + "\"";
}

}  // namespace qv::ui
