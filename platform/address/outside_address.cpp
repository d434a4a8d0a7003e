/*
 * Decides whether a host or socket address points at this machine, a private or special-purpose
 * network, or elsewhere. Numeric hosts are parsed with inet_pton and inet_aton, then judged by
 * fixed IPv4 ranges and IPv6 prefixes and after that by the live interface list; IPv4 carried in
 * IPv6 is judged as IPv4. parse_web_address splits http and https addresses, and reaches_local
 * also resolves names and checks each result.
 */
#include "platform/address/outside_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

#include "platform/text/ascii.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"

namespace qv::address {
namespace {

// A network in host byte order and its prefix length; the bits past the prefix are zero, so a
// masked address equals it exactly.
struct Range4 {
  uint32_t network;
  int bits;
};

// Everything but the public unicast space.
constexpr Range4 kLocal4[] = {
    {0x00000000, 8},   // "this network", 0.0.0.0
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared (carrier-grade NAT)
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // protocol assignments
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xE0000000, 4},   // multicast
    {0xF0000000, 4},   // reserved, broadcast
};

bool is_local_v4(uint32_t host_order) {
  for (const Range4& range : kLocal4) {
    // A zero-length prefix takes mask 0 directly, since shifting a 32-bit value by 32 is undefined
    // in C++.
    const uint32_t mask = range.bits == 0 ? 0 : ~uint32_t{0} << (32 - range.bits);
    if ((host_order & mask) == range.network) return true;
  }
  return false;
}

uint32_t v4_at(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
}

bool is_local_v6(const in6_addr& address) {
  const uint8_t* b = address.s6_addr;
  const auto zeros = [b](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  };
  if (zeros(0, 10) && b[10] == 0xFF && b[11] == 0xFF) return is_local_v4(v4_at(b + 12));  // mapped
  // Any address whose first twelve bytes are zero counts as local, whatever its last four hold.
  if (zeros(0, 12)) return true;  // unspecified, loopback, and the old IPv4-compatible form
  // NAT64's well-known prefix carries an IPv4 address.
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && zeros(4, 12)) {
    // Within 64:ff9b::/96 the last four bytes are an IPv4 address and decide the answer.
    return is_local_v4(v4_at(b + 12));
  }
  if ((b[0] & 0xFE) == 0xFC) return true;                  // unique local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // link-local
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return true;  // site-local (old)
  if (b[0] == 0xFF) return true;                           // multicast
  return false;
}

// Whether the address is one of this machine's interfaces' (IPv4 in host order). The list is
// read at each call: interfaces come and go.
bool is_interface_v4(uint32_t host_order) {
  // When the interface list cannot be read the answer is false, leaving only the range tests to
  // call an address local.
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      found =
          ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == host_order;
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const uint8_t* b = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr.s6_addr;
      // An IPv6 interface holding an IPv4-mapped address also counts as owning that IPv4 address.
      static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
      found = std::memcmp(b, kMapped, sizeof kMapped) == 0 && v4_at(b + 12) == host_order;
    }
  }
  freeifaddrs(list);
  return found;
}

bool is_interface_v6(const in6_addr& address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* i = list; i && !found; i = i->ifa_next) {
    found = i->ifa_addr && i->ifa_addr->sa_family == AF_INET6 &&
            std::memcmp(reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr.s6_addr,
                        address.s6_addr, sizeof address.s6_addr) == 0;
  }
  freeifaddrs(list);
  return found;
}

// The IPv4 address an IPv6 one carries (mapped, compatible, NAT64), if any.
std::optional<uint32_t> carried_v4(const in6_addr& address) {
  // Leaves out the all-zero-prefix form, since is_local_v6 already calls any such address local
  // before this is asked.
  const uint8_t* b = address.s6_addr;
  const auto zeros = [b](int from, int to) {
    for (int i = from; i < to; ++i) {
      if (b[i] != 0) return false;
    }
    return true;
  };
  if (zeros(0, 10) && b[10] == 0xFF && b[11] == 0xFF) return v4_at(b + 12);
  if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B && zeros(4, 12)) {
    return v4_at(b + 12);
  }
  return std::nullopt;
}

// Local by its range, or an address of this machine.
bool is_local_or_own_v4(uint32_t host_order) {
  return is_local_v4(host_order) || is_interface_v4(host_order);
}

bool is_local_or_own_v6(const in6_addr& address) {
  if (is_local_v6(address)) return true;
  // A carried IPv4 address is matched against IPv4 interfaces and mapped ones only, not against
  // plain IPv6 interface addresses.
  if (const std::optional<uint32_t> v4 = carried_v4(address)) return is_interface_v4(*v4);
  return is_interface_v6(address);
}

// A number written with one final dot ("127.0.0.1.", "0x7f000001.") is still that number to the
// resolver and to a proxy: read without it.
std::string_view without_final_dot(std::string_view host) {
  if (host.size() >= 2 && host.back() == '.' && host[host.size() - 2] != '.') {
    host.remove_suffix(1);
  }
  return host;
}

}  // namespace

bool is_local_ip(const sockaddr* address) {
  // A null address, like any family below but AF_INET and AF_INET6, counts as local, so an
  // unrecognised address is never taken as outside.
  if (!address) return true;
  if (address->sa_family == AF_INET) {
    return is_local_or_own_v4(
        ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    return is_local_or_own_v6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  }
  return true;  // anything but IP (a Unix socket, ...) is this machine
}

bool is_local_ip(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty() || host.size() > 100) return false;
  // The zone after '%' is cut for the IPv6 parse: "fe80::1%eth0" is read as fe80::1.
  std::string plain(host.substr(0, host.find('%')));
  in6_addr v6{};
  if (inet_pton(AF_INET6, plain.c_str(), &v6) == 1) return is_local_or_own_v6(v6);
  in_addr v4{};
  const std::string number(without_final_dot(host));
  // inet_aton reads the short, hexadecimal and octal forms; a '%' anywhere rules out the IPv4
  // reading.
  if (host.find('%') == std::string_view::npos && inet_aton(number.c_str(), &v4) != 0) {
    return is_local_or_own_v4(ntohl(v4.s_addr));
  }
  return false;
}

bool is_local_name(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  constexpr std::string_view kLocal = "localhost";
  if (text::equals_ignoring_case(host, kLocal)) return true;
  // Needs a dot just before the last nine characters and something before that dot:
  // "media.localhost" matches, "mylocalhost" and ".localhost" do not.
  return host.size() > kLocal.size() + 1 && host[host.size() - kLocal.size() - 1] == '.' &&
         text::equals_ignoring_case(host.substr(host.size() - kLocal.size()), kLocal);
}

bool is_local_host(std::string_view host) {
  return is_local_name(host) || is_local_ip(host);
}

std::optional<WebAddress> parse_web_address(std::string_view address) {
  if (text::has_control(address)) return std::nullopt;
  WebAddress web;
  std::string_view rest;
  if (text::starts_with_ignoring_case(address, "http://")) {
    rest = address.substr(7);
  } else if (text::starts_with_ignoring_case(address, "https://")) {
    web.https = true;
    rest = address.substr(8);
  } else {
    return std::nullopt;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find_first_of(" \\") != std::string_view::npos) return std::nullopt;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // "[::1]:8080" gives host "::1" and port "8080"; text after ']' that does not start with ':'
  // rejects the address.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    // More than one colon outside brackets is rejected, so an IPv6 host must be bracketed.
    if (port.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  web.host = std::string(host);
  web.port = web.https ? 443 : 80;
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The port must be all digits and within 1..65535: "0", "70000" and "8o" each reject the
    // address.
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return std::nullopt;
    }
    web.port = static_cast<uint16_t>(value);
  }
  return web;
}

bool is_outside_web_address(std::string_view address) {
  const std::optional<WebAddress> web = parse_web_address(address);
  return web && !is_local_host(web->host);
}

bool is_outside_web_address(std::u16string_view address) {
  // The UTF-8 form stops at a zero character: look at the whole text first.
  return !text::has_control(address) && is_outside_web_address(text::utf16_to_utf8(address));
}

bool reaches_local(std::string_view host) {
  if (is_local_host(host)) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  // AF_UNSPEC asks for IPv4 and IPv6 results alike, so a name listing one public and one loopback
  // address counts as local.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0) return false;
  bool local = false;
  for (const addrinfo* a = found; a && !local; a = a->ai_next) local = is_local_ip(a->ai_addr);
  freeaddrinfo(found);
  return local;
}

}  // namespace qv::address
