// How a test reaches its own server on 127.0.0.1 over HTTP. Outside input may not make the
// programs connect to this machine, so libqinet (and the converter) refuse 127.0.0.1; a test
// server is reached the way the sandbox web is, through a name the host map routes there.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace qv::test {

inline constexpr std::string_view kLoopbackName = "loopback.test.example";

// Puts the entry that sends kLoopbackName, on any port, to 127.0.0.1 on the same port in front
// of QUAVERLY_CONNECT_TO (unless it is there already). It changes the environment: call it
// before other threads read it (a test server does when it starts).
inline void route_loopback_name() {
  const std::string entry = std::string(kLoopbackName) + "::127.0.0.1:";
  const char* map = std::getenv("QUAVERLY_CONNECT_TO");
  const std::string current = map ? map : "";
  if (current.find(entry) != std::string::npos) return;
  const std::string routed = current.empty() ? entry : entry + "," + current;
  setenv("QUAVERLY_CONNECT_TO", routed.c_str(), 1);
}

// "http://loopback.test.example:PORT" (see route_loopback_name).
inline std::string loopback_base(int port) {
  return "http://" + std::string(kLoopbackName) + ":" + std::to_string(port);
}

}  // namespace qv::test
