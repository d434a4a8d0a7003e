// The hosts the desktop program talks to.
#pragma once

#include <string_view>

namespace qv::ui {

// The Last.fm web API.
inline constexpr std::u16string_view kLastFmApiHost = u"ws.audioscrobbler.com";
inline constexpr std::u16string_view kLastFmApiBase = u"http://ws.audioscrobbler.com";

// The product web site: menu entry 1 shows its host name and opens it; the pages' "Quaverly"
// button opens its page of the song.
inline constexpr std::u16string_view kProductSiteHost = u"www.quaverly.example";
inline constexpr std::u16string_view kProductSite = u"http://www.quaverly.example/";
inline constexpr std::u16string_view kProductSongPage = u"http://www.quaverly.example/song";

// The central server: known versions of a song on its versions port (the agent sends it its
// answers on port 3003, see the agent's ServerSettings).
inline constexpr std::u16string_view kCentralServerBase = u"http://central.quaverly.example:3001";

// The store whose search the pages' "Buy Song" button opens, with the query after
// "field-keywords=" (the German page has it once more after its category).
inline constexpr std::u16string_view kStoreSearch =
    u"http://www.shelfmart.example/s?field-keywords=";
inline constexpr std::u16string_view kStorePartner = u"&campaign=1789&tag=quaverly-20";
inline constexpr std::u16string_view kStoreGermanSearch =
    u"http://www.shelfmart.example/de/s?field-keywords=";
inline constexpr std::u16string_view kStoreGermanCategory =
    u"&url=search-alias%3Ddigital-music&field-keywords=";
inline constexpr std::u16string_view kStoreGermanPartner = u"&campaign=1638&tag=quaverly-21";

}  // namespace qv::ui
