// GetPageSearch, stamped into a plug-in's exports file as QV_SEARCH_EXPORT(site): the shared
// search run with what the site's own search file gives in qv::plugin::site::site_search().
#pragma once

#include <cstdint>

#include "plugins/common/plugin_abi.h"
#include "plugins/common/search/site_search.h"

#define QV_SEARCH_EXPORT(site)                                                                 \
  namespace qv::plugin::site {                                                                 \
  const ::qv::plugin::SiteSearch& site_search();                                               \
  }                                                                                            \
  QV_PLUGIN_EXPORT intptr_t GetPageSearch(::qv::plugin::SearchSlot* slot, intptr_t search_id,  \
                                          intptr_t* done) {                                    \
    return ::qv::plugin::run_site_search(::qv::plugin::site::site_search(), slot, search_id,   \
                                         done);                                                \
  }
