/*
 * Parses, masks and prints IPv4 and IPv6 addresses and networks. read_ip_address folds an
 * IPv4-mapped IPv6 address into plain IPv4, and network_of zeroes the bits past the prefix.
 * contains masks an address the same way and compares it with that zeroed base. read_network and
 * read_networks turn operator text into networks, and source_of maps a peer's address to its
 * network's text for counting.
 */
#include "central/networks.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace qv::central {
namespace {

// Only spaces are stripped, not tabs.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<IpAddress> read_ip_address(std::string_view text) {
  // Text that could not fit INET6_ADDRSTRLEN along with its terminating zero is refused before it
  // is copied into a zero-ended string for inet_pton.
  if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  const std::string zero_ended(text);
  IpAddress address;
  if (inet_pton(AF_INET, zero_ended.c_str(), address.bytes.data()) == 1) return address;
  in6_addr v6{};
  if (inet_pton(AF_INET6, zero_ended.c_str(), &v6) != 1) return std::nullopt;
  // The last four bytes of ::ffff:a.b.c.d are the IPv4 address. The result keeps v6 false, so it
  // compares equal to the same address written as IPv4.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(address.bytes.data(), &v6.s6_addr[12], 4);
    return address;
  }
  address.v6 = true;
  std::memcpy(address.bytes.data(), v6.s6_addr, 16);
  return address;
}

std::string address_text(const IpAddress& address) {
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
  return text;
}

bool Network::contains(const IpAddress& address) const {
  // Families must match first, so an IPv4 network never contains an IPv6 address and the reverse.
  return address.v6 == base.v6 && network_of(address, prefix).base == base;
}

std::string Network::text() const {
  return address_text(base) + "/" + std::to_string(prefix);
}

Network network_of(const IpAddress& address, int prefix) {
  // An over-long prefix is cut to the address's size, so an IPv4 address given prefix 128 becomes
  // a /32.
  Network network{address, std::clamp(prefix, 0, static_cast<int>(address.size() * 8))};
  for (size_t i = 0; i < address.size(); ++i) {
    const int bits = std::clamp(network.prefix - static_cast<int>(i * 8), 0, 8);
    network.base.bytes[i] &= static_cast<uint8_t>(0xFF00 >> bits);
  }
  return network;
}

std::optional<Network> read_network(std::string_view text) {
  const size_t slash = text.find('/');
  const std::optional<IpAddress> address = read_ip_address(text.substr(0, slash));
  if (!address) return std::nullopt;
  // No slash means the whole address; network_of cuts 128 down to 32 for IPv4.
  if (slash == std::string_view::npos) return network_of(*address, 128);
  const std::string_view bits = text.substr(slash + 1);
  const bool written_v6 = text.substr(0, slash).find(':') != std::string_view::npos;
  int prefix = -1;
  const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
  if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() || prefix < 0 ||
      prefix > (written_v6 ? 128 : 32)) {
    return std::nullopt;
  }
  // An IPv4 network written in IPv6 ("::ffff:10.0.0.0/104") counts its IPv4 bits.
  if (written_v6 && !address->v6) prefix -= 96;
  // A mapped IPv4 prefix below 96 would leave a negative count of IPv4 bits, so it is refused.
  if (prefix < 0) return std::nullopt;
  return network_of(*address, prefix);
}

std::optional<std::vector<Network>> read_networks(std::string_view list) {
  std::vector<Network> networks;
  while (true) {
    const size_t comma = list.find(',');
    // An empty piece, such as one from an empty list or a trailing comma, fails read_ip_address
    // and makes the whole list nothing.
    const std::optional<Network> network = read_network(trimmed(list.substr(0, comma)));
    if (!network) return std::nullopt;
    networks.push_back(*network);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return networks;
}

// An address that does not parse is in no network.
bool any_contains(const std::vector<Network>& networks, std::string_view address) {
  const std::optional<IpAddress> ip = read_ip_address(address);
  return ip && std::any_of(networks.begin(), networks.end(),
                           [&ip](const Network& network) { return network.contains(*ip); });
}

std::string source_of(std::string_view address, const SourcePrefixes& prefixes) {
  const std::optional<IpAddress> ip = read_ip_address(address);
  if (!ip) return std::string(address);
  return network_of(*ip, ip->v6 ? prefixes.v6 : prefixes.v4).text();
}

}  // namespace qv::central
