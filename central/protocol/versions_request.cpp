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
  const size_t key_at = rest.rfind("&key=");
  if (artist_at == std::string_view::npos || key_at == std::string_view::npos ||
      key_at < artist_at) {
    return std::nullopt;
  }
  const size_t title_at = rest.substr(0, key_at).rfind("&title=");
  if (title_at == std::string_view::npos || title_at < artist_at + 8) return std::nullopt;
  VersionsRequest request;
  const std::string_view limit = rest.substr(0, artist_at);
  const auto [end, error] =
      std::from_chars(limit.data(), limit.data() + limit.size(), request.limit);
  if (error != std::errc() || end != limit.data() + limit.size()) return std::nullopt;
  request.artist = percent_decoded(rest.substr(artist_at + 8, title_at - artist_at - 8));
  request.title = percent_decoded(rest.substr(title_at + 7, key_at - title_at - 7));
  request.key = std::string(rest.substr(key_at + 5));
  return request;
}

bool signature_matches(const VersionsRequest& request) {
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

std::string version_objects(const std::vector<Version>& versions) {
  std::u16string objects;
  for (size_t i = 0; i < versions.size(); ++i) {
    if (i > 0) objects += u',';
    objects += version_object(versions[i]);
  }
  return text::utf16_to_utf8(objects);
}

std::string versions_reply_utf16le(std::string_view objects, size_t limit) {
  // The first limit objects: up to the limit-th "},{" (values are percent-encoded: no brace
  // stands in them).
  size_t end = limit == 0 ? 0 : objects.size();
  size_t seen = 0;
  for (size_t at = objects.find("},{"); limit > 0 && at != std::string_view::npos;
       at = objects.find("},{", at + 3)) {
    if (++seen == limit) {
      end = at + 1;
      break;
    }
  }
  std::u16string reply = u"{\"versions\":[";
  reply += text::utf8_to_utf16(objects.substr(0, end));
  reply += u"]}";
  return text::to_utf16le(reply);
}

}  // namespace qv::central
