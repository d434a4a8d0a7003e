/*
 * Reads a whole query value as a signed decimal; "", "3a" or an out-of-range value gives the
 * fallback.
 */
#include "outside/web/sites/site.h"

#include <charconv>

namespace qv::web {

long long page_number(const std::string& text, long long fallback) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return fallback;
  return n;
}

}  // namespace qv::web
