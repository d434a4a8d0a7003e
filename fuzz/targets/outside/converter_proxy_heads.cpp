// The converter's proxy between ffprobe and the web: the request heads it passes on, the
// answer heads of the hosts, which may redirect anywhere, and https addresses asked for in
// plain http.
//
// Input: a request head and an answer head, parted by 0x1E.
#include "fuzz/support/fuzz_input.h"
#include "outside/converter/proxy_heads.h"
#include "platform/address/outside_address.h"
#include "platform/text/controls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  if (const auto forward = qv::converter::forward_of(parts[0])) {
    // Only an http address of a host goes on, and its head is whole.
    QV_FUZZ_CHECK(!forward->host.empty());
    QV_FUZZ_CHECK(forward->head.ends_with("Connection: close\r\n\r\n"));
    QV_FUZZ_CHECK(forward->head.find("\r\n\r\n") == forward->head.size() - 4);
    QV_FUZZ_CHECK(!qv::text::has_control(forward->head.substr(0, forward->head.find(' '))));
  }
  if (parts.size() > 1) {
    qv::converter::answer_allowed(parts[1]);
    std::vector<qv::converter::Origin> origins;
    const std::string head = qv::converter::with_plain_locations(parts[1], origins);
    // Only https Locations change, each into an http address of its origin.
    if (origins.empty()) QV_FUZZ_CHECK(head == parts[1]);
    for (const qv::converter::Origin& origin : origins) QV_FUZZ_CHECK(!origin.host.empty());
  }
  if (const auto plain = qv::converter::plain_address(parts[0])) {
    QV_FUZZ_CHECK(plain->starts_with("http://"));
    QV_FUZZ_CHECK(qv::address::parse_web_address(*plain).has_value());
  }
  return 0;
}
