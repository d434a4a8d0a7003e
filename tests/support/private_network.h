// A network namespace of a test's own, entered by the calling thread: its loop-back interface up
// (127.0.0.0/8 and ::1) and, as the test asks, addresses of this machine that are neither
// loop-back nor private on it (so that a test sees them refused as this machine's own), and
// networks routed to it as local (so that a client may connect from any address in them —
// RawClient binds with IP_FREEBIND — and a server sees thousands of sources without a route to
// anywhere). The threads and programs the thread starts afterwards are in it too; no port of it
// is seen from outside, and the port a program prefers is free whatever else runs on the
// machine. Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN), as the tests run.
#pragma once

#include <string>
#include <vector>

namespace qv::test {

// Addresses a test puts on its machine: public-looking ones from the documentation ranges.
inline constexpr const char* kOwnAddress4 = "203.0.113.7";
inline constexpr const char* kOwnAddress6 = "2001:db8::7";

// What the network holds besides loop-back.
struct NetworkPlan {
  // Put on the loop-back interface ("203.0.113.7/32"): this machine's own, as its interfaces
  // list them.
  std::vector<std::string> addresses;
  // Routed to the loop-back interface as local ("2001:db8::/32"): any address in them may be a
  // client's source, though no interface lists it.
  std::vector<std::string> local_routes;
};

// kOwnAddress4 and kOwnAddress6 on the loop-back interface.
NetworkPlan own_addresses();
// The IPv6 documentation network 2001:db8::/32 routed as local: thousands of IPv6 sources.
NetworkPlan ipv6_sources();

class PrivateNetwork {
 public:
  explicit PrivateNetwork(const NetworkPlan& plan = ipv6_sources());
  // The calling thread goes back to the namespace it came from.
  ~PrivateNetwork();
  PrivateNetwork(const PrivateNetwork&) = delete;
  PrivateNetwork& operator=(const PrivateNetwork&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  int home_ = -1;  // the namespace the thread came from
  std::string error_;
};

}  // namespace qv::test
