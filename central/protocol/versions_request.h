// The versions request of the desktop program on the central server's HTTP port:
//   /?getversions=N&artist=A&title=T&key=SIGNATURE
// A and T are the asker's percent-encoding of the 8-bit code page (which leaves "&", "=" and
// "+" as they are, so the fields are found by their keys from both ends); SIGNATURE is the MD5
// of artist + title + the shared salt. The reply lists up to N versions as UTF-16 text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "central/protocol/link_messages.h"

namespace qv::central {

inline constexpr std::string_view kSignatureSalt = "vuzazado.tz";

// The most versions one answer lists, whatever the request asks for.
inline constexpr size_t kMostVersionsAnswered = 64;

struct VersionsRequest {
  size_t limit = 0;       // as asked
  std::u16string artist;  // decoded
  std::u16string title;
  std::string key;
};

// The request of a raw target ("/?getversions=..."); nothing when it is no versions request.
std::optional<VersionsRequest> read_versions_request(std::string_view target);

// Whether the key is the lower-case MD5 of the artist's, title's and salt's 8-bit bytes
// (compared in constant time).
bool signature_matches(const VersionsRequest& request);

// The reply text: for each version {"title":"T","url":"U","duration":"S"} with T and U
// percent-encoded (characters beyond ASCII stay as they are), wrapped in {"versions":[...]}.
// On the wire it goes as UTF-16 little-endian, no byte-order mark (text::to_utf16le).
std::u16string versions_reply(const std::vector<Version>& versions);
// Versions in few bytes (what memory keeps of an answer): their count, then each one's title
// and page as UTF-8 with their lengths, and its seconds.
std::string pack_versions(const std::vector<Version>& versions);
size_t packed_count(std::string_view packed);
// The reply's wire bytes (UTF-16LE) with the first limit of the packed versions: the same bytes
// as to_utf16le(versions_reply()) of them.
std::string packed_reply_utf16le(std::string_view packed, size_t limit);

}  // namespace qv::central
