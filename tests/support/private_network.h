// A network namespace of a test's own, entered by the calling thread: its loop-back interface up
// (127.0.0.0/8 and ::1), and the IPv6 documentation network 2001:db8::/32 routed to it as local,
// so that a client may connect from any address in it (RawClient binds with IP_FREEBIND) and a
// server sees thousands of IPv6 sources without a route to anywhere. The threads and programs
// the thread starts afterwards are in it too; no port of it is seen from outside. Needs root
// (CAP_SYS_ADMIN and CAP_NET_ADMIN), as the tests run.
#pragma once

#include <string>

namespace qv::test {

class PrivateNetwork {
 public:
  PrivateNetwork();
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
