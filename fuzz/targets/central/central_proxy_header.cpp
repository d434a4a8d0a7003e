// The central server's reading of a PROXY protocol v1 header at the start of a connection (put
// there by a load balancer, or by anyone when the server wrongly expects one), fed in pieces as
// the connection delivers them.
//
// Input: the bytes of the connection's start; each 0x1E ends a piece.
#include <arpa/inet.h>

#include "fuzz/support/fuzz_input.h"
#include "central/protocol/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string received;
  for (std::string_view piece : qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size))) {
    received.append(piece);
    const qv::central::ProxyHeader header = qv::central::read_proxy_header(received);
    if (header.state == qv::central::ProxyHeader::kIncomplete) {
      QV_FUZZ_CHECK(received.size() < qv::central::kLongestProxyHeader);
      continue;
    }
    if (header.state == qv::central::ProxyHeader::kRead) {
      QV_FUZZ_CHECK(header.length <= qv::central::kLongestProxyHeader);
      QV_FUZZ_CHECK(header.length <= received.size());
      unsigned char address[16];
      QV_FUZZ_CHECK(header.source.empty() ||
                    inet_pton(AF_INET, header.source.c_str(), address) == 1 ||
                    inet_pton(AF_INET6, header.source.c_str(), address) == 1);
    }
    break;
  }
  return 0;
}
