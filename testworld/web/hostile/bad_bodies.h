// The bodies of the hostile answers, made from the real answer's body. Pure functions, so the
// same address gets the same bytes every time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::web::hostile {

// How big the huge page and the garbage are.
inline constexpr size_t kHugeBytes = 50u * 1024 * 1024;
inline constexpr size_t kGarbageBytes = 256u * 1024;

// Bytes of any value (zeros included) drawn from a generator seeded with the address.
std::string garbage(std::string_view seed, size_t size);

// body repeated (whole, then cut) to exactly size bytes; a filler text when body is empty.
std::string repeated(std::string_view body, size_t size);

// Every multi-byte UTF-8 character loses its last byte, a cut lead byte follows every 200th
// byte, and the body ends in the middle of a character.
std::string cut_utf8(std::string_view body);

// body up to and including the first '"', '\'' or '>' at or after its middle: every marker
// opened after that point lacks its end.
std::string open_markers(std::string_view body);

// body with the address between every "<image" element's ">" and its "</image>" (a Last.fm
// reply's pictures) made picture.
std::string with_pictures_at(std::string_view body, std::string_view picture);

// What a media address that is no media answers: a small HTML page.
std::string not_media_body();

// The start of an FLV file (signature, header, first tag size) that the rest never follows.
std::string_view flv_start();

}  // namespace qv::web::hostile
