// ServerSettings: the hosts the agent's links reach. Ports come only from the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::agent {

inline constexpr std::string_view kCentralServerHost = "central.quaverly.example";
inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";

inline constexpr int64_t kLinkLoopback = 1;
inline constexpr int64_t kLinkCentralServer = 2;

// The host a link mode connects to; none for modes other than 1 and 2.
std::optional<std::string_view> host_for_link_mode(int64_t mode);

}  // namespace qv::agent
