// What the kernel answers when a listener asks who owns the other end of a connection: netlink
// messages holding the socket found (or an error). The owner is taken only from a full socket
// with the very addresses asked for; anything else leaves it unknown.
//
// Input: the answer's bytes as they came from the netlink socket.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <cstring>

#include "fuzz/support/fuzz_input.h"
#include "platform/net/peer_owner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::net;
  // The seeds ask for 127.0.0.1:40000 connected to 127.0.0.1:3050.
  detail::AskedSocket asked;
  asked.family = AF_INET;
  const uint8_t loopback[4] = {127, 0, 0, 1};
  std::memcpy(asked.source, loopback, 4);
  std::memcpy(asked.destination, loopback, 4);
  asked.source_port = htons(40000);
  asked.destination_port = htons(3050);
  const PeerOwner owner = detail::read_diag_answer({data, size}, asked);
  if (owner.known) {
    // Only an answer that holds one whole message of the socket found names an owner.
    QV_FUZZ_CHECK(size >= sizeof(nlmsghdr) + sizeof(inet_diag_msg));
  }
  QV_FUZZ_CHECK(!describe(owner).empty());
  return 0;
}
