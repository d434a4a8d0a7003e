// osprel's site search: how it asks for a result page and reads the hits out of it.
#pragma once

#include "plugins/common/search/site_search.h"

namespace qv::plugin::osprel {

const SiteSearch& site_search();

// The filter value of the standard search address (the search window sets it; 0 before).
void set_search_filter(int filter);
int search_filter();

}  // namespace qv::plugin::osprel
