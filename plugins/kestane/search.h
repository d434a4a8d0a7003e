// kestane's site search: how it asks for a result page and reads the hits out of it.
#pragma once

#include "plugins/common/search/site_search.h"

namespace qv::plugin::kestane {

const SiteSearch& site_search();

}  // namespace qv::plugin::kestane
