// Where the converter connects for a media address: the host map applies to it as to every
// other connection, while the request keeps the original Host header.
#pragma once

#include <string>
#include <string_view>

namespace qv::converter {

struct RoutedAddress {
  std::string url;          // what ffprobe opens
  std::string host_header;  // "Host: ..." to send instead of the URL's own; empty: none
};

// An http:// address whose host the map sends elsewhere becomes an address on the connect
// host and port, with the original host (and port, unless 80) as its Host header. Anything
// else (other schemes, numeric or unmapped hosts, malformed addresses) stays as it is.
RoutedAddress route_media_address(std::string_view address);

}  // namespace qv::converter
