// osprel: the site's host names and what sets its plug-in apart.
#pragma once

#include <string_view>

#include "common/html_decode.h"
#include "plugins/common/config.h"

namespace qv::plugin::osprel {

inline constexpr std::u16string_view kWebHost = u"www.osprel.example";
// Thumbnails of the site's videos: "http://" + kStaticHost + "/thumb/embed/" + id + ".jpg".
inline constexpr std::u16string_view kStaticHost = u"static.osprel.example";
// The site's URL test word.
inline constexpr std::u16string_view kDomainWord = u"osprel";
// The corvan site's player, as pages that embed it name it ("vp/" + name; the site's own is
// "osprelplayer").
inline constexpr std::u16string_view kCorvanPlayer = u"corvanplayer";
// The corvan site, whose embedded videos go to the corvan plug-in: its watch page is
// "http://" + kCorvanHost + "/watch?v=" + id.
inline constexpr std::u16string_view kCorvanHost = u"www.corvan.example";

inline constexpr PluginConfig kConfig{
    .language_entries = 77,
    .end_skip = 1,
    .html_references = &kShortReferences,
    .uses_login_library = false,
    .uses_corvan = true,
    .logout_host = {},
};

}  // namespace qv::plugin::osprel
