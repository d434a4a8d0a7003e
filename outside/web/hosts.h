// The built-in hosts the sandbox web answers for, and the site behind each.
#pragma once

#include <string_view>

#include "outside/web/sites/site.h"

namespace qv::web {

struct Host {
  std::string_view name;
  SiteHandler serve;
};

inline constexpr Host kHosts[] = {
    {"www.wrenlo.example", serve_wrenlo},   {"www.tarvik.example", serve_tarvik},
    {"www.osprel.example", serve_osprel},   {"www.kestane.example", serve_kestane},
    {"www.lunbi.example", serve_lunbi},     {"www.pelvar.example", serve_pelvar},
    {"www.corvan.example", serve_corvan},
};

}  // namespace qv::web
