// Whom the server counts: a source is a network, not an address, since one host or one
// operator has many addresses. An IPv4 address counts by its /24 and an IPv6 address by its
// /48 unless the operator says otherwise; an IPv4 address carried in IPv6 ("::ffff:a.b.c.d")
// counts as the IPv4 address it is. Also the operator's lists of networks ("CIDR,CIDR").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::central {

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 in the first four
  size_t size() const { return v6 ? 16 : 4; }
  bool operator==(const IpAddress&) const = default;
};

// A numeric IPv4 or IPv6 address (IPv4 in IPv6 as IPv4); nothing for anything else.
std::optional<IpAddress> read_ip_address(std::string_view text);

// The address as inet_ntop writes it.
std::string address_text(const IpAddress& address);

struct Network {
  IpAddress base;  // the bits past the prefix are zero
  int prefix = 0;
  bool contains(const IpAddress& address) const;
  // "192.0.2.0/24", "2001:db8::/48".
  std::string text() const;
};

// The network of prefix bits around the address (prefix at most the address's size in bits).
Network network_of(const IpAddress& address, int prefix);

// "ADDRESS/BITS", or an address alone (all of its bits); nothing when it is neither.
std::optional<Network> read_network(std::string_view text);

// Networks parted by commas (spaces around them ignored); nothing when one of them is wrong or
// there is none.
std::optional<std::vector<Network>> read_networks(std::string_view list);

bool any_contains(const std::vector<Network>& networks, std::string_view address);

inline constexpr int kSourcePrefixV4 = 24;
inline constexpr int kSourcePrefixV6 = 48;

struct SourcePrefixes {
  int v4 = kSourcePrefixV4;
  int v6 = kSourcePrefixV6;
};

// The source an address counts as: its network's text. Anything that is no numeric address
// (which the server never sees) stands for itself.
std::string source_of(std::string_view address, const SourcePrefixes& prefixes);

}  // namespace qv::central
