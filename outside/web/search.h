// Matching a site search against the catalog, and cutting the hits into pages.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "outside/web/catalog.h"

namespace qv::web {

// The site's videos whose artist and title hold every word of the query, case-insensitively,
// in catalog order. A query without words finds nothing.
std::vector<const Video*> search(const Catalog& catalog, std::string_view site,
                                 std::string_view query);

// Hits [first, first + count), clipped to the list; empty past its end.
std::span<const Video* const> slice(const std::vector<const Video*>& hits, long long first,
                                    long long count);
// The pages point into the hit list: it must outlive them.
std::span<const Video* const> slice(std::vector<const Video*>&&, long long, long long) = delete;

}  // namespace qv::web
