/*
 * Builds the broken response bodies, either from a real body or from a seed. The variants are
 * seeded pseudo-random bytes, a body tiled to an exact size, UTF-8 with characters cut short, and
 * a page truncated right after a marker. There is also a page whose picture addresses are
 * replaced, plus fixed stubs for a non-media page and a bare FLV header. Each function depends
 * only on its arguments, so a repeated request yields identical bytes.
 */
#include "testworld/web/hostile/bad_bodies.h"

#include <cstdint>
#include <random>

namespace qv::web::hostile {
namespace {

constexpr std::string_view kFiller = "<p>hostile filler - the page goes on</p>\n";

// Lead bytes of 2- to 4-byte UTF-8 sequences; 0xC0, 0xC1 and 0xF5 and up are not treated as leads,
// so they pass through as single bytes.
bool is_lead(unsigned char c) { return c >= 0xC2 && c <= 0xF4; }

// Continuation count after a lead: F0..F4 gives 3, E0..EF gives 2, C2..DF gives 1.
int continuation_bytes(unsigned char lead) {
  if (lead >= 0xF0) return 3;
  if (lead >= 0xE0) return 2;
  return 1;
}

}  // namespace

std::string garbage(std::string_view seed, size_t size) {
  std::seed_seq sequence(seed.begin(), seed.end());
  std::mt19937_64 random(sequence);
  std::string bytes(size, '\0');
  // Each 64-bit draw fills eight bytes, lowest byte first; the inner bound stops the last word
  // short, so size 10 uses two draws and keeps only two bytes of the second.
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t word = random();
    for (size_t k = 0; k < 8 && i + k < size; ++k) {
      bytes[i + k] = static_cast<char>(word >> (8 * k));
    }
  }
  return bytes;
}

std::string repeated(std::string_view body, size_t size) {
  const std::string_view unit = body.empty() ? kFiller : body;
  std::string out;
  // The last append takes only what is left: a 100-byte unit and size 250 give two whole copies
  // and 50 bytes.
  out.reserve(size);
  while (out.size() < size) out.append(unit.substr(0, size - out.size()));
  return out;
}

std::string cut_utf8(std::string_view body) {
  constexpr size_t kEvery = 200;
  std::string out;
  out.reserve(body.size() + body.size() / 100 + 4);
  size_t next_cut = kEvery;
  for (size_t i = 0; i < body.size();) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    if (is_lead(c)) {
      const size_t whole = 1 + static_cast<size_t>(continuation_bytes(c));
      // A sequence cut by the end of the body loses nothing more: with é (C3 A9) complete, whole
      // is 2 and one byte is copied; with only its lead left, have is 1 and that lead is copied.
      const size_t have = std::min(whole, body.size() - i);
      out.append(body.substr(i, std::min(have, whole - 1)));  // the last byte dropped
      i += have;
    } else {
      out.push_back(static_cast<char>(c));
      ++i;
    }
    // The check follows the input offset, so each cut lead lands after the character that crosses
    // a multiple of 200, not exactly at it.
    if (i >= next_cut) {
      out.push_back('\xE2');  // a three-byte character's lead byte alone
      next_cut += kEvery;
    }
  }
  out.append("\xF0\x9F\x8E");  // a four-byte character, one byte short, at the very end
  return out;
}

std::string open_markers(std::string_view body) {
  // The search starts at the middle: in a 1000-byte body whose first quote or '>' at or after 500
  // is at 612, bytes 0..612 are kept; with none, the whole body comes back.
  const size_t cut = body.find_first_of("\"'>", body.size() / 2);
  return std::string(body.substr(0, cut == std::string_view::npos ? body.size() : cut + 1));
}

std::string with_pictures_at(std::string_view body, std::string_view picture) {
  std::string out;
  for (;;) {
    const size_t element = body.find("<image");
    // Each search starts from the previous find, so open_end and close belong to the same element;
    // when any piece is missing the loop ends and the rest is copied unchanged.
    const size_t open_end = body.find('>', element == std::string_view::npos ? 0 : element);
    const size_t close = body.find("</image>", open_end == std::string_view::npos ? 0 : open_end);
    if (element == std::string_view::npos || open_end == std::string_view::npos ||
        close == std::string_view::npos) {
      break;
    }
    out.append(body.substr(0, open_end + 1));
    out.append(picture);
    // The old inner text is skipped; the 8 bytes copied next are the "</image>" tag itself.
    body.remove_prefix(close);
    out.append(body.substr(0, 8));
    body.remove_prefix(8);
  }
  out.append(body);
  return out;
}

std::string not_media_body() {
  return "<html><head><title>Not found</title></head><body><p>This is no video.</p>"
         "</body></html>\n";
}

std::string_view flv_start() {
  static constexpr char kStart[] = "FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00";
  return {kStart, sizeof kStart - 1};
}

}  // namespace qv::web::hostile
