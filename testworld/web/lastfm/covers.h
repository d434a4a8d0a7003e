// Cover pictures for the Last.fm stand-in: a record on a two-colour ground, its colours taken
// from the song's id, encoded as PNG or JPEG; and a PNG that breaks off after its header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::web {

// side x side pixels; the same id always gives the same picture.
std::string cover_png(std::string_view song_id, int side);
std::string cover_jpeg(std::string_view song_id, int side);

// A PNG signature and the start of its header, then nothing: no decoder can make a picture of it.
std::string broken_png();

}  // namespace qv::web
