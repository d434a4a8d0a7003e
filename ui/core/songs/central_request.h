// The versions request to the central server: which known versions of a song it has, asked
// over HTTP with the song's names and a signature, and the reply it gives (UTF-16 text of
// objects with percent-encoded "title", "url" and "duration" values).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ui/core/songs/song_map.h"

namespace qv::ui {

// The salt the central server knows as well: it signs the names of a request.
inline constexpr std::string_view kCentralSalt = "vuzazado.tz";
// How many versions a request asks for.
inline constexpr int kCentralVersionsAsked = 8;

// The lower-case hexadecimal MD5 of the 8-bit code page bytes of artist + title + the salt.
std::string central_signature(std::u16string_view artist, std::u16string_view title);

// Whether the request can carry the names: none holds a character above code 255 (which it
// would send as "?", naming another song).
bool central_can_carry(std::u16string_view artist, std::u16string_view title);

// central_base (scheme, host and port, no trailing "/") +
// "/?getversions=8&artist=A&title=T&key=SIGNATURE".
std::u16string versions_request_url(std::u16string_view central_base, std::u16string_view artist,
                                    std::u16string_view title);

// The versions of a reply, in its order: one per object end (a double quote and "}"), its
// title, url and duration values percent-decoded. A control character in a title is made a
// space; objects whose address is not an outside web address (http or https, a host that is not
// local or private, no control character) are left out.
std::vector<Version> read_versions_reply(std::u16string_view reply);

}  // namespace qv::ui
