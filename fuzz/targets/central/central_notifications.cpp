// What the central server hears on its schema's PostgreSQL channel: any role that may connect
// to the database may NOTIFY there, so a payload is outside input. A key (32 hexadecimal
// digits) drops that song's answer; anything else drops every answer kept; nothing else ever
// follows from a payload.
//
// Input: payloads, each ended by 0x1E.
#include "central/store/answer_cache.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::central::AnswerCache cache(1 << 20);
  const qv::central::CacheKey kept = qv::central::cache_key("the lanterns  paper moon parade");
  for (std::string_view payload : qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size))) {
    cache.keep(kept, cache.ticket(kept), "answer");
    const std::optional<qv::central::CacheKey> key = qv::central::read_cache_key_hex(payload);
    if (key) {
      QV_FUZZ_CHECK(payload.size() == 32);
      QV_FUZZ_CHECK(qv::central::cache_key_hex(*key) == payload);
      cache.drop(*key);
      QV_FUZZ_CHECK(cache.find(kept, [](std::string_view) {}) == !(*key == kept));
    } else {
      cache.drop_all();
      QV_FUZZ_CHECK(cache.entries() == 0);
    }
  }
  return 0;
}
