/*
 * Parses the address, looks up once where a connection to its host would go, and keeps that place
 * unless it is local.
 */
#include "outside/converter/media_address.h"

#include "platform/address/outside_address.h"

namespace qv::converter {

std::optional<ProbeTarget> probe_target(std::string_view address) {
  const auto web = address::parse_web_address(address);
  if (!web) return std::nullopt;
  ProbeTarget target{web->host, web->port, net::find_outside(web->host, web->port)};
  if (target.destination.reach == net::Reach::local) return std::nullopt;
  return target;
}

}  // namespace qv::converter
