// The songs the hostile sandbox web adds to its catalog: their video ids carry a media
// behaviour's keyword, so that every search, page and service treats them like any other
// video while their media addresses misbehave (behaviours.h).
#pragma once

#include <string>
#include <string_view>

#include "outside/web/catalog.h"

namespace qv::web::hostile {

// Catalog lines (catalog.txt's format). Song "hostile-endless-media": media that never end, so
// the converter's report never ends. Song "hostile-not-media": media that are no media.
inline constexpr std::string_view kHostileSongs =
    "song|hostile-endless-media|The Static Hum|Endless Broadcast|3:30\n"
    "video|official|The Static Hum - Endless Broadcast (Official Video)|3:31|120000|90|192|stereo|"
    "corvan lunbi osprel pelvar|lastfm\n"
    "video|audio|The Static Hum - Endless Broadcast (Audio)|3:30|50000|80|256|stereo|corvan|\n"
    "song|hostile-not-media|The Static Hum|Hollow Signal|3:10\n"
    "video|official|The Static Hum - Hollow Signal (Official Video)|3:12|90000|88|192|stereo|"
    "corvan lunbi osprel pelvar|lastfm\n";

// The catalog file with the hostile songs after it.
bool load_catalog_with_hostile_songs(const std::string& path, Catalog& out, std::string& error);

}  // namespace qv::web::hostile
