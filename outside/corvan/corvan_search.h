// The corvan site: its host, its search and its watch pages.
//
// Search: GET http://www.corvan.example/results?q=<percent-encoded UTF-8 text>&page=<n from 1>
// answers text/plain UTF-8, one hit a line, "<id>|<title, entity-encoded>|<m:ss>|<views>|
// <thumbnail URL>", at most 20 a page; an empty body when there are no more. The page of a
// hit is http://www.corvan.example/watch?v=<id>.
#pragma once

#include <string>
#include <string_view>

#include "plugins/common/config.h"
#include "plugins/common/search/site_search.h"

namespace qv::plugin::corvan {

inline constexpr std::u16string_view kWebHost = u"www.corvan.example";

inline constexpr PluginConfig kConfig{
    .language_entries = 67,
    .end_skip = 0,
    .html_references = &kExtendedReferences,
    .uses_login_library = false,
    .uses_corvan = false,
    .logout_host = {},
};

const SiteSearch& site_search();

// Every UTF-8 byte of text outside A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
std::u16string percent_encode(std::u16string_view text);

// True for http(s) addresses on kWebHost with the path "/watch" and a non-empty query value
// "v".
bool is_watch_url(std::u16string_view url);

}  // namespace qv::plugin::corvan
