// URLs of requests and redirects, and where the host map sends each of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::inet {

// The URL in curl's normal form, when it parses as an http or https URL.
std::optional<std::string> normalize_url(const std::string& url);

// The URL of a request made through a connection: https for port 443, http otherwise.
std::string connection_url(const std::string& host, uint16_t port, const std::string& path);

// The target of a Location header seen on a response to `base`: http(s) only.
std::optional<std::string> resolve_location(const std::string& base, const std::string& location);

// "host:port:target-host:target-port" when QUAVERLY_CONNECT_TO sends the URL's endpoint
// elsewhere, else empty.
std::string connect_to_entry(const std::string& url);

}  // namespace qv::inet
