// pelvar: the site's host names and what sets its plug-in apart.
#pragma once

#include <string_view>

#include "common/html_decode.h"
#include "plugins/common/config.h"

namespace qv::plugin::pelvar {

inline constexpr std::u16string_view kWebHost = u"www.pelvar.example";
// The site's URL test word.
inline constexpr std::u16string_view kDomainWord = u"pelvar";

inline constexpr PluginConfig kConfig{
    .language_entries = 67,
    .end_skip = 0,
    .html_references = &kExtendedReferences,
    .uses_login_library = true,
    .uses_corvan = false,
    .logout_host = {},
};

}  // namespace qv::plugin::pelvar
