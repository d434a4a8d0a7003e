// What the programs make of an address from outside: whether it is a web address, its host and
// port, and whether that host is local or private (by name or number).
#include "platform/address/outside_address.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/text/controls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::address;
  const std::string_view bytes = qv::fuzz::bytes_of(data, size);
  const std::optional<WebAddress> web = parse_web_address(bytes);
  const bool outside = is_outside_web_address(bytes);
  if (web) {
    QV_FUZZ_CHECK(!web->host.empty() && web->port != 0);
    QV_FUZZ_CHECK(!qv::text::has_control(bytes));
    QV_FUZZ_CHECK(outside == !is_local_host(web->host));
  } else {
    QV_FUZZ_CHECK(!outside);
  }
  // The same address as the programs' own text.
  const std::u16string text = qv::fuzz::page_text(bytes);
  if (is_outside_web_address(text)) QV_FUZZ_CHECK(!qv::text::has_control(text));
  QV_FUZZ_CHECK(qv::text::without_controls(text).size() == text.size());
  is_local_ip(bytes);
  is_local_name(bytes);
  return 0;
}
