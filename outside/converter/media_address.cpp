#include "outside/converter/media_address.h"

#include "platform/address/outside_address.h"
#include "platform/hostmap/hostmap.h"

namespace qv::converter {

bool may_probe(std::string_view address) {
  const auto web = address::parse_web_address(address);
  if (!web || address::is_local_host(web->host)) return false;
  const hostmap::Endpoint target = hostmap::route(web->host, web->port);
  const bool routed = !(target.host == web->host && target.port == web->port);
  return routed || !address::reaches_local(web->host);
}

}  // namespace qv::converter
