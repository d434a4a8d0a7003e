// The host map of QUAVERLY_CONNECT_TO: its entries parsed, and a host and port routed through
// them. Input: the map text, then 0x1E and the host, then two bytes of port.
#include "fuzz/support/fuzz_input.h"
#include "platform/hostmap/hostmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  const std::vector<qv::hostmap::Entry> map = qv::hostmap::parse(parts[0]);
  std::string_view host = parts.size() > 1 ? parts[1] : std::string_view("www.lunbi.example");
  uint16_t port = 80;
  if (host.size() >= 2) {
    port = static_cast<uint16_t>(static_cast<uint8_t>(host[0]) << 8 | static_cast<uint8_t>(host[1]));
    host.remove_prefix(2);
  }
  const qv::hostmap::Endpoint routed = qv::hostmap::route(map, host, port);
  // A numeric address never moves.
  if (qv::hostmap::is_numeric_address(host)) QV_FUZZ_CHECK(routed.port == port);
  return 0;
}
