// What the fuzz targets share: the input as bytes, as the text a page gives (UTF-8 decoded) or
// as raw UTF-16 code units, and a check that ends the run on a broken promise of the code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/encoding.h"

namespace qv::fuzz {

inline std::string_view bytes_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input as the agent and the plug-ins read a body: UTF-8 up to its first zero byte.
inline std::u16string page_text(std::string_view bytes) { return text::utf8_to_utf16(bytes); }

// The input as UTF-16 code units, two bytes each (little-endian), lone surrogates and zeros
// included: text that reaches a parser by other roads than a download.
inline std::u16string code_units(std::string_view bytes) { return text::from_utf16le(bytes); }

// Parts of an input, parted by the byte 0x1E (which no real page holds).
inline constexpr char kPartEnd = '\x1e';
inline std::vector<std::string_view> input_parts(std::string_view input) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t end = input.find(kPartEnd);
    parts.push_back(input.substr(0, end));
    if (end == std::string_view::npos) return parts;
    input.remove_prefix(end + 1);
  }
}

// The input split at its first byte `at`: what comes before and what comes after.
inline std::pair<std::string_view, std::string_view> split_once(std::string_view bytes, char at) {
  const size_t cut = bytes.find(at);
  if (cut == std::string_view::npos) return {bytes, {}};
  return {bytes.substr(0, cut), bytes.substr(cut + 1)};
}

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace qv::fuzz

// A promise of the code under test that must hold for every input.
#define QV_FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::qv::fuzz::check_failed(#condition, __FILE__, __LINE__))
