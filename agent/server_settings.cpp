/*
 * Maps a link mode to the host it reaches: 1 gives the loopback address, 2 the central server.
 */
#include "agent/server_settings.h"

namespace qv::agent {

std::optional<std::string_view> host_for_link_mode(int64_t mode) {
  if (mode == kLinkLoopback) return kLoopbackAddress;
  if (mode == kLinkCentralServer) return kCentralServerHost;
  return std::nullopt;
}

}  // namespace qv::agent
