// tarvik: the site's host names and what sets its plug-in apart.
#pragma once

#include <string_view>

#include "common/html_decode.h"
#include "plugins/common/config.h"

namespace qv::plugin::tarvik {

inline constexpr std::u16string_view kWebHost = u"www.tarvik.example";
inline constexpr std::u16string_view kDomainWord = u"tarvik";
// The two partner portals that show the site's videos under their own video hosts.
inline constexpr std::u16string_view kPartnerHosts[] = {u"video.kanalwelt.example",
                                                        u"tv.abendpost.example"};

inline constexpr PluginConfig kConfig{
    .language_entries = 67,
    .end_skip = 0,
    .html_references = &kExtendedReferences,
    .uses_login_library = true,
    .uses_corvan = false,
    .logout_host = kWebHost,
};

}  // namespace qv::plugin::tarvik
