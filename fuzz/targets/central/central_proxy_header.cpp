// The central server's reading of a PROXY protocol v1 header at the start of a connection from
// a trusted proxy, fed in pieces as the connection delivers them, and the network the address
// it names then counts as.
//
// Input: the bytes of the connection's start; each 0x1E ends a piece.
#include <arpa/inet.h>

#include "central/networks.h"
#include "central/protocol/proxy_header.h"
#include "fuzz/support/fuzz_input.h"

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
      if (!header.source.empty()) {
        // The source is a network that holds the address, and names itself again.
        const std::string source = qv::central::source_of(header.source, {});
        const auto network = qv::central::read_network(source);
        QV_FUZZ_CHECK(network && qv::central::any_contains({*network}, header.source));
        QV_FUZZ_CHECK(network->prefix == (network->base.v6 ? 48 : 24));
        QV_FUZZ_CHECK(network->text() == source);
      }
    }
    break;
  }
  return 0;
}
