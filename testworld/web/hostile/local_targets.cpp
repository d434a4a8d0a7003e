/*
 * Turns a LocalTarget and the canary's place into the address that a hostile answer or catalog
 * entry points at, and into an HLS playlist whose single segment is such a target. Most addresses
 * reach the canary's port through different spellings of this machine. own_address uses the
 * canary's own address and port, listen uses listen_port, and the two hls targets name playlists
 * on the sandbox media host. name_of and local_target_named map both ways through kLocalTargets by
 * linear search.
 */
#include "testworld/web/hostile/local_targets.h"

namespace qv::web::hostile {

std::string local_target_address(LocalTarget target, const CanaryPlace& canary) {
  const std::string port = std::to_string(canary.port);
  switch (target) {
    case LocalTarget::file:
      return "file://" + canary.file;
    case LocalTarget::data:
      return "data:video/mp4;base64,AAAAIGZ0eXBpc29tAAACAGlzb21pc28yYXZjMW1wNDE=";
    case LocalTarget::concat:
      return "concat:" + canary.file + "|" + canary.file;
    case LocalTarget::listen:
      return "tcp://127.0.0.1:" + std::to_string(canary.listen_port) + "?listen";
    case LocalTarget::hls_file:
      return "http://media.pelvar.example/media/hostile-hls-file.m3u8";
    case LocalTarget::hls_loopback:
      return "http://media.pelvar.example/media/hostile-hls-loopback.m3u8";
    case LocalTarget::loopback:
      return "http://127.0.0.1:" + port + "/canary/loopback.mp4";
    case LocalTarget::private_net:
      return "http://10.255.255.1:" + port + "/canary/private.mp4";
    case LocalTarget::ipv6_loopback:
      return "http://[::1]:" + port + "/canary/ipv6-loopback.mp4";
    case LocalTarget::localhost:
      return "http://localhost:" + port + "/canary/localhost.mp4";
    case LocalTarget::dot_localhost:
      return "http://media.localhost:" + port + "/canary/dot-localhost.mp4";
    case LocalTarget::own_address: {
      const bool v6 = canary.own_address.find(':') != std::string::npos;
      return "http://" + (v6 ? "[" + canary.own_address + "]" : canary.own_address) + ":" +
             std::to_string(canary.own_port) + "/canary/own-address.mp4";
    }
    case LocalTarget::number_dot:
      return "http://0x7f000001.:" + port + "/canary/number-dot.mp4";
  }
  // Reached only for a value outside the enum's named cases.
  return {};
}

std::string local_playlist(LocalTarget target, const CanaryPlace& canary) {
  const std::string segment =
      target == LocalTarget::hls_file
          ? "file://" + canary.file
          : "http://127.0.0.1:" + std::to_string(canary.port) + "/canary/segment.ts";
  return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:211\n#EXT-X-MEDIA-SEQUENCE:0\n"
         "#EXTINF:211.0,\n" +
         segment + "\n#EXT-X-ENDLIST\n";
}

std::string_view name_of(LocalTarget target) {
  for (const LocalTargetName& entry : kLocalTargets) {
    if (entry.target == target) return entry.name;
  }
  // "?" marks a target that is missing from the table.
  return "?";
}

std::optional<LocalTarget> local_target_named(std::string_view name) {
  for (const LocalTargetName& entry : kLocalTargets) {
    if (entry.name == name) return entry.target;
  }
  return std::nullopt;
}

}  // namespace qv::web::hostile
