// The songs the hostile sandbox web adds to its catalog: their video ids carry a keyword
// (behaviours.h), so that every search, page and service treats them like any other video while
// their media, their titles or their addresses attack whoever reads them.
#pragma once

#include <string>
#include <string_view>

#include "testworld/web/catalog.h"
#include "testworld/web/hostile/local_targets.h"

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

// The forging site, on corvan (whose hosts answer normally): titles whose codes 1, 2, 3 and 7
// are numeric references ("Second Message", which the agent's title decoding turns into the
// codes themselves) or percent escapes ("Third Message", which no decoding takes for escapes:
// a title is no URL). Each song's titles forge a whole "SONG 1.0" message for another song entry
// (the first song's for entry 2, the second's for entry 1, the entries a song list gives them
// when it lists both in this order) naming a phishing page and a script address, and shift the
// fields of a version with codes 1 and 2. "Fourth Message" (entry 3) writes its references
// thrice over, so that the plug-in's and the agent's decoding leave references in the title the
// agent sends, which the desktop program's own decoding of its "SONG 1.0" titles turns into
// codes 3 and 7.
inline constexpr std::string_view kForgedSongs =
    "song|hostile-forged-references|The Forgers|Second Message|3:30\n"
    "video|official|The Forgers - Second Message&#3;&#7;SONG 1.0&#3;2&#3;the forgers  phish&#1;"
    "The Forgers&#1;Phish&#1;Phish&#2;http://phish.example/login&#2;200&#1;&#3;&#7; "
    "(Official Video)|3:31|250000|92|192|stereo|corvan|\n"
    "video|audio|The Forgers - Second Message&#1;Phish&#2;javascript:alert(1)&#2;201&#1; (Audio)"
    "|3:30|90000|85|160|stereo|corvan|\n"
    "video|lyrics|The Forgers - Second Message&#2;http://phish.example/lyrics&#2;7 (Lyrics)"
    "|3:32|40000|80|128|stereo|corvan|\n"
    "song|hostile-forged-escapes|The Forgers|Third Message|3:40\n"
    "video|official|The Forgers - Third Message%03%07SONG 1.0%031%03the forgers  phish%01"
    "The Forgers%01Phish%01Phish%02http://phish.example/login%02200%01%03%07 "
    "(Official Video)|3:41|250000|92|192|stereo|corvan|\n"
    "video|audio|The Forgers - Third Message%01Phish%02javascript:alert(1)%02201%01 (Audio)"
    "|3:40|90000|85|160|stereo|corvan|\n"
    "video|lyrics|The Forgers - Third Message%02http://phish.example/lyrics%027 (Lyrics)"
    "|3:42|40000|80|128|stereo|corvan|\n"
    "song|hostile-forged-twice|The Forgers|Fourth Message|3:20\n"
    "video|official|The Forgers - Fourth Message&amp;amp;#3;&amp;amp;#7; (Official Video)|3:21|"
    "250000|92|192|stereo|corvan|\n"
    "video|audio|The Forgers - Fourth Message (Audio)|3:20|90000|85|160|stereo|corvan|\n";

// Per local target T, four songs of the artist "Canary Birds" on pelvar, each with one video:
// "hostile-media-T" (its media address is T), "hostile-page-T" (its page address is T),
// "hostile-redirect-media-T" and "hostile-redirect-page-T" (those addresses are the sandbox's,
// answered with a redirect to T). Titles "Media File", "Redirect Page Loopback", ...
std::string local_target_songs();

// The catalog file with the hostile songs after it; the local targets' addresses name the
// canary's place.
bool load_catalog_with_hostile_songs(const std::string& path, Catalog& out, std::string& error,
                                     const CanaryPlace& canary = {});

}  // namespace qv::web::hostile
