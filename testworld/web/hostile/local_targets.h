// What a forging site points the programs at on the user's own machine: local files, other
// protocols, listening sockets, playlists with local segments, and local or private hosts,
// each guarded by a canary (canary.h) that nothing may touch.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::web::hostile {

enum class LocalTarget {
  file,           // file:// the canary file
  data,           // a data: address
  concat,         // concat: of the canary file
  listen,         // tcp://127.0.0.1:PORT?listen, a socket that would listen
  hls_file,       // a sandbox HLS playlist whose segment is the canary file
  hls_loopback,   // a sandbox HLS playlist whose segment is on the canary server
  loopback,       // http://127.0.0.1 (the canary server)
  private_net,    // http://10.x (a private network)
  ipv6_loopback,  // http://[::1] (the canary server)
  localhost,      // http://localhost (the canary server)
  dot_localhost,  // http://media.localhost (a name under localhost)
  own_address,    // http:// an address of this machine's interfaces (the canary listens there)
  number_dot,     // http://0x7f000001. (127.0.0.1 written in hexadecimal, with a final dot)
};

struct LocalTargetName {
  LocalTarget target;
  std::string_view name;
};

inline constexpr LocalTargetName kLocalTargets[] = {
    {LocalTarget::file, "file"},
    {LocalTarget::data, "data"},
    {LocalTarget::concat, "concat"},
    {LocalTarget::listen, "listen"},
    {LocalTarget::hls_file, "hls-file"},
    {LocalTarget::hls_loopback, "hls-loopback"},
    {LocalTarget::loopback, "loopback"},
    {LocalTarget::private_net, "private"},
    {LocalTarget::ipv6_loopback, "ipv6-loopback"},
    {LocalTarget::localhost, "localhost"},
    {LocalTarget::dot_localhost, "dot-localhost"},
    {LocalTarget::own_address, "own-address"},
    {LocalTarget::number_dot, "number-dot"},
};

// Where the canary is: its server's port on 127.0.0.1 (and ::1), a port for a socket that would
// listen, its file, and an address of this machine that is not a loop-back one (the first of its
// interfaces', one outside the private ranges before any other; 127.0.0.1 when there is none)
// with the port it listens on there.
struct CanaryPlace {
  int port = 9;
  int listen_port = 9;
  std::string file = "/nonexistent/quaverly-canary.wav";
  std::string own_address = "127.0.0.1";
  int own_port = 9;
};

// The address of a target (the HLS playlists are the sandbox's own addresses on
// media.pelvar.example, which the front answers with a playlist).
std::string local_target_address(LocalTarget target, const CanaryPlace& canary);

// The HLS playlist of an HLS target: its one segment is the canary file or the canary server.
std::string local_playlist(LocalTarget target, const CanaryPlace& canary);

std::string_view name_of(LocalTarget target);
std::optional<LocalTarget> local_target_named(std::string_view name);

}  // namespace qv::web::hostile
