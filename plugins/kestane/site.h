// kestane: the site's host names and what sets its plug-in apart.
#pragma once

#include <string_view>

#include "common/html_decode.h"
#include "plugins/common/config.h"

namespace qv::plugin::kestane {

inline constexpr std::u16string_view kWebHost = u"www.kestane.example";
// The media address service answers on the origin host.
inline constexpr std::u16string_view kOriginHost = u"origin.kestane.example";
// The site's own word and its sister brand's.
inline constexpr std::u16string_view kDomainWords[] = {u"kestane", u"skarn"};

inline constexpr PluginConfig kConfig{
    .language_entries = 67,
    .end_skip = 1,
    .html_references = &kShortReferences,
    .uses_login_library = false,
    .uses_corvan = false,
    .logout_host = {},
};

}  // namespace qv::plugin::kestane
