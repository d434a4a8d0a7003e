/*
 * Reads the desktop program's versions request, checks its MD5 signature, and writes the JSON
 * reply as UTF-16 text. It also packs versions into a compact byte form that memory keeps, and
 * renders the UTF-16LE reply bytes straight from that form. The direct renderer escapes characters
 * exactly as percent_encoded does, so both ways give the same bytes. Request parsing finds the
 * artist marker from the front and the key marker from the back, so a decoded field may itself
 * hold "&".
 */
#include "central/protocol/versions_request.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>

#include "platform/md5/md5.h"
#include "platform/text/encoding.h"

namespace qv::central {
namespace {

constexpr std::string_view kPrefix = "/?getversions=";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes to the characters of those codes; everything else as it stands.
std::u16string percent_decoded(std::string_view text) {
  std::u16string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      decoded += static_cast<char16_t>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      decoded += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    }
  }
  return decoded;
}

bool is_plain(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         std::u16string_view(u"-_.~:/?=&;,!*'()@#$").find(c) != std::u16string_view::npos;
}

std::u16string percent_encoded(std::u16string_view text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string encoded;
  for (char16_t c : text) {
    // Every ASCII code outside is_plain is escaped by its two hex digits: a space becomes "%20"
    // and a quote "%22". Quotes and backslashes therefore never reach the JSON text raw.
    if (c >= 128 || is_plain(c)) {
      encoded += c;
    } else {
      encoded += u'%';
      encoded += kHex[(c >> 4) & 0xF];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

std::u16string version_object(const Version& version) {
  return u"{\"title\":\"" + percent_encoded(version.title) + u"\",\"url\":\"" +
         percent_encoded(version.page_url) + u"\",\"duration\":\"" +
         text::from_ansi(std::to_string(version.seconds)) + u"\"}";
}

}  // namespace

std::optional<VersionsRequest> read_versions_request(std::string_view target) {
  if (!target.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = target.substr(kPrefix.size());
  const size_t artist_at = rest.find("&artist=");
  // The key is taken from its last marker and the artist from its first, so for
  // "5&artist=A&B&title=T&key=K" the artist is "A&B".
  const size_t key_at = rest.rfind("&key=");
  if (artist_at == std::string_view::npos || key_at == std::string_view::npos ||
      key_at < artist_at) {
    return std::nullopt;
  }
  // The title marker is the last one before the key. It must begin at or after the end of
  // "&artist=" (8 characters), or the fields would overlap.
  const size_t title_at = rest.substr(0, key_at).rfind("&title=");
  if (title_at == std::string_view::npos || title_at < artist_at + 8) return std::nullopt;
  VersionsRequest request;
  const std::string_view limit = rest.substr(0, artist_at);
  const auto [end, error] =
      std::from_chars(limit.data(), limit.data() + limit.size(), request.limit);
  // The limit must be only decimal digits: an empty value, a sign or an overflow fails from_chars,
  // and trailing text fails the end check.
  if (error != std::errc() || end != limit.data() + limit.size()) return std::nullopt;
  request.artist = percent_decoded(rest.substr(artist_at + 8, title_at - artist_at - 8));
  request.title = percent_decoded(rest.substr(title_at + 7, key_at - title_at - 7));
  // The key stays exactly as sent and is not percent-decoded.
  request.key = std::string(rest.substr(key_at + 5));
  return request;
}

bool signature_matches(const VersionsRequest& request) {
  // Signs the decoded artist and title in that order, turned back to 8-bit bytes, and then the
  // salt.
  const std::string signed_text =
      text::to_ansi(request.artist + request.title) + std::string(kSignatureSalt);
  const std::string expected = md5::hex_digest(signed_text);
  // Compared in constant time: how long a wrong key takes tells nothing about the right one.
  return request.key.size() == expected.size() &&
         CRYPTO_memcmp(request.key.data(), expected.data(), expected.size()) == 0;
}

std::u16string versions_reply(const std::vector<Version>& versions) {
  std::u16string reply = u"{\"versions\":[";
  for (size_t i = 0; i < versions.size(); ++i) {
    if (i > 0) reply += u',';
    reply += version_object(versions[i]);
  }
  return reply + u"]}";
}

namespace {

// Writes little-endian: 0x0102 in two bytes gives 0x02 then 0x01.
void put_number(std::string& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Short input reads its missing bytes as zero and consumes only what was there, so a truncated
// packed string never reads past its end.
uint64_t get_number(std::string_view& in, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes && i < in.size(); ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  }
  in.remove_prefix(std::min(bytes, in.size()));
  return value;
}

std::string_view get_text(std::string_view& in, size_t length) {
  // The text is shorter than length when fewer bytes remain.
  const std::string_view text = in.substr(0, length);
  in.remove_prefix(text.size());
  return text;
}

// Appends a value as the reply writes it (percent_encoded) in UTF-16LE bytes.
void put_value(std::string& out, std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto unit = [&out](char16_t c) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  };
  // Converts to UTF-16 first, so the units tested and escaped match those versions_reply sees;
  // each unit is written low byte first.
  for (char16_t c : text::utf8_to_utf16(utf8)) {
    if (c >= 128 || is_plain(c)) {
      unit(c);
    } else {
      unit(u'%');
      unit(static_cast<char16_t>(kHex[(c >> 4) & 0xF]));
      unit(static_cast<char16_t>(kHex[c & 0xF]));
    }
  }
}

// Appends a zero after each byte, which is correct UTF-16LE only for ASCII input.
void put_ascii(std::string& out, std::string_view ascii) {
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
}

}  // namespace

std::string pack_versions(const std::vector<Version>& versions) {
  std::string packed;
  // Layout: one count byte (at most 255), then for each version a 2-byte title length, a 2-byte
  // page length and 8 bytes of seconds, followed by the title and page bytes. One version with
  // title "ab", page "x" and 90 seconds packs to 1+2+2+8+2+1 = 16 bytes.
  const size_t count = std::min<size_t>(versions.size(), 255);
  put_number(packed, count, 1);
  for (size_t i = 0; i < count; ++i) {
    const std::string title = text::utf16_to_utf8(versions[i].title);
    const std::string page = text::utf16_to_utf8(versions[i].page_url);
    // Lengths are capped at 0xFFFF, and the text is cut to that same length so the reader stays
    // aligned.
    put_number(packed, std::min<size_t>(title.size(), 0xFFFF), 2);
    put_number(packed, std::min<size_t>(page.size(), 0xFFFF), 2);
    put_number(packed, static_cast<uint64_t>(versions[i].seconds), 8);
    packed += title.substr(0, 0xFFFF);
    packed += page.substr(0, 0xFFFF);
  }
  return packed;
}

size_t packed_count(std::string_view packed) {
  return packed.empty() ? 0 : static_cast<unsigned char>(packed[0]);
}

std::string packed_reply_utf16le(std::string_view packed, size_t limit) {
  std::string out;
  out.reserve(64 + packed.size() * 3);
  put_ascii(out, "{\"versions\":[");
  // Lists the smaller of what the caller allows and what was packed.
  const size_t count = std::min(limit, static_cast<size_t>(get_number(packed, 1)));
  for (size_t i = 0; i < count; ++i) {
    const size_t title_length = get_number(packed, 2);
    const size_t page_length = get_number(packed, 2);
    // The cast back to signed restores negative seconds that pack_versions stored as their 64-bit
    // pattern.
    const auto seconds = static_cast<int64_t>(get_number(packed, 8));
    const std::string_view title = get_text(packed, title_length);
    const std::string_view page = get_text(packed, page_length);
    if (i > 0) put_ascii(out, ",");
    put_ascii(out, "{\"title\":\"");
    put_value(out, title);
    put_ascii(out, "\",\"url\":\"");
    put_value(out, page);
    // The decimal digits of seconds are ASCII, so put_ascii encodes them correctly.
    put_ascii(out, "\",\"duration\":\"" + std::to_string(seconds) + "\"}");
  }
  put_ascii(out, "]}");
  return out;
}

}  // namespace qv::central
