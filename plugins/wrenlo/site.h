// wrenlo: the site's host names and what sets its plug-in apart.
#pragma once

#include <string_view>

#include "common/html_decode.h"
#include "plugins/common/config.h"

namespace qv::plugin::wrenlo {

inline constexpr std::u16string_view kWebHost = u"www.wrenlo.example";
inline constexpr std::u16string_view kDomainWord = u"wrenlo";

inline constexpr PluginConfig kConfig{
    .language_entries = 148,
    .end_skip = 1,
    .html_references = &kShortReferences,
    .uses_login_library = false,
    .uses_corvan = false,
    .logout_host = {},
};

}  // namespace qv::plugin::wrenlo
