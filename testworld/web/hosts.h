// The built-in hosts the sandbox web answers for: per host the site's search and its video
// pages or services (either may be missing). Media and thumbnails are answered on every host.
#pragma once

#include <string_view>

#include "testworld/web/lastfm/lastfm_api.h"
#include "testworld/web/sites/site.h"

namespace qv::web {

struct Host {
  std::string_view name;
  SiteHandler search;
  PageHandler pages;
};

inline constexpr Host kHosts[] = {
    {"www.wrenlo.example", serve_wrenlo, serve_wrenlo_pages},
    {"www.tarvik.example", serve_tarvik, serve_tarvik_pages},
    {"www.osprel.example", serve_osprel, serve_osprel_pages},
    {"static.osprel.example", nullptr, nullptr},
    {"www.kestane.example", serve_kestane, serve_kestane_pages},
    {"origin.kestane.example", nullptr, serve_kestane_origin},
    {"www.lunbi.example", serve_lunbi, serve_lunbi_pages},
    {"player.lunbi.example", nullptr, serve_lunbi_player},
    {"www.pelvar.example", serve_pelvar, serve_pelvar_pages},
    {"ws.audioscrobbler.com", serve_lastfm, nullptr},
    {"www.corvan.example", serve_corvan, serve_corvan_pages},
    {"gdata.corvan.example", nullptr, serve_corvan_feed},
    {"www.last.fm", nullptr, serve_lastfm_web},
    {"www.mixtape.example", nullptr, serve_mixtape},
};

}  // namespace qv::web
