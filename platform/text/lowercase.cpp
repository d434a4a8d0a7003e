/*
 * Lower-cases UTF-16 one code point at a time with ICU's simple mapping, writing results above
 * U+FFFF back as a surrogate pair; an unpaired surrogate is read and written back unchanged.
 */
#include "platform/text/lowercase.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace qv::text {

std::u16string to_lower(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 cp;
    U16_NEXT(text.data(), i, n, cp);
    const UChar32 lower = u_tolower(cp);
    if (U_IS_BMP(lower)) {
      out.push_back(static_cast<char16_t>(lower));
    } else {
      out.push_back(U16_LEAD(lower));
      out.push_back(U16_TRAIL(lower));
    }
  }
  return out;
}

}  // namespace qv::text
