// The hosts the desktop program talks to.
#pragma once

#include <string_view>

namespace qv::ui {

// The Last.fm web API.
inline constexpr std::u16string_view kLastFmApiHost = u"ws.audioscrobbler.com";
inline constexpr std::u16string_view kLastFmApiBase = u"http://ws.audioscrobbler.com";

// The product web site: menu entry 1 shows its host name and opens it.
inline constexpr std::u16string_view kProductSiteHost = u"www.quaverly.example";
inline constexpr std::u16string_view kProductSite = u"http://www.quaverly.example/";

}  // namespace qv::ui
