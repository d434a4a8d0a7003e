// lunbi: the site's host names and what sets its plug-in apart.
#pragma once

#include <string_view>

#include "common/html_decode.h"
#include "plugins/common/config.h"

namespace qv::plugin::lunbi {

inline constexpr std::u16string_view kWebHost = u"www.lunbi.example";
// The player service that hands out a video's media address.
inline constexpr std::u16string_view kPlayerHost = u"player.lunbi.example";
// What the site appends to every video title.
inline constexpr std::u16string_view kTitleSuffix = u" music video on LUNBI";
// The site's URL test word.
inline constexpr std::u16string_view kDomainWord = u"lunbi";

inline constexpr PluginConfig kConfig{
    .language_entries = 67,
    .end_skip = 0,
    .html_references = &kExtendedReferences,
    .uses_login_library = true,
    .uses_corvan = false,
    .logout_host = {},
};

}  // namespace qv::plugin::lunbi
