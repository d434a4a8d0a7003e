/*
 * Builds the versions request to the central server and reads its reply. The request carries the
 * song's names percent-encoded and an MD5 signature of their 8-bit bytes and the salt;
 * central_can_carry tells beforehand whether the names fit that code page. The reply is cut into
 * one piece per double quote followed by "}", and each piece gives a version when its url is an
 * outside web address.
 */
#include "ui/core/songs/central_request.h"

#include <algorithm>

#include "common/html_decode.h"
#include "common/markers.h"
#include "platform/address/outside_address.h"
#include "platform/md5/md5.h"
#include "platform/text/controls.h"
#include "platform/text/encoding.h"
#include "ui/core/songs/agent_messages.h"
#include "ui/core/text/percent_coding.h"

namespace qv::ui {
namespace {

constexpr std::u16string_view kObjectEnd = u"\"}";

// The value ends at the first double quote after the key, so a quote inside a value can only
// arrive percent-encoded.
std::u16string value_of(std::u16string_view piece, std::u16string_view key) {
  return percent_decode(text_between(piece, u"\"" + std::u16string(key) + u"\":\"", u"\""));
}

}  // namespace

std::string central_signature(std::u16string_view artist, std::u16string_view title) {
  // The names are joined with nothing between them, so artist "ab" with title "c" signs the same
  // as "a" with "bc".
  return md5::hex_digest(text::to_ansi(std::u16string(artist) + std::u16string(title)) +
                         std::string(kCentralSalt));
}

bool central_can_carry(std::u16string_view artist, std::u16string_view title) {
  const auto within = [](std::u16string_view text) {
    // Code 255 is the highest character one byte of the 8-bit code page can hold.
    return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 255; });
  };
  return within(artist) && within(title);
}

std::u16string versions_request_url(std::u16string_view central_base, std::u16string_view artist,
                                    std::u16string_view title) {
  const std::string key = central_signature(artist, title);
  return std::u16string(central_base) + u"/?getversions=" +
         text::from_ansi(std::to_string(kCentralVersionsAsked)) + u"&artist=" +
         encode_central_value(artist) + u"&title=" + encode_central_value(title) + u"&key=" +
         text::from_ansi(key);
}

std::vector<Version> read_versions_reply(std::u16string_view reply) {
  std::vector<Version> versions;
  size_t start = 0;
  // Each object end starts the next piece right after it, so a key is only looked for inside its
  // own object; text after the last object end is ignored.
  for (size_t end; (end = reply.find(kObjectEnd, start)) != std::u16string_view::npos;) {
    const std::u16string_view piece = reply.substr(start, end + kObjectEnd.size() - start);
    start = end + kObjectEnd.size();
    Version version;
    version.address = value_of(piece, u"url");
    // The address is checked first, so a rejected object adds no version whatever its title.
    if (!address::is_outside_web_address(version.address)) continue;
    version.title = text::without_controls(value_of(piece, u"title"));
    // A missing or non-numeric duration gives 0 seconds.
    version.seconds = seconds_of(value_of(piece, u"duration"));
    versions.push_back(std::move(version));
  }
  return versions;
}

}  // namespace qv::ui
