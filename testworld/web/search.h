// Matching a site search against the catalog, and cutting the hits into pages.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "testworld/web/catalog.h"

namespace qv::web {

// The site's videos whose artist and title hold every word of the query, case-insensitively,
// in catalog order. A query without words finds nothing. Unlisted videos are never found; a
// video flagged "twice" is listed a second time right after the first.
std::vector<const Video*> search(const Catalog& catalog, std::string_view site,
                                 std::string_view query);

// True for the second listing of a video listed twice: the hit before it in the whole hit list
// is the same video. page[i] must point into hits (see slice).
bool listed_again(const std::vector<const Video*>& hits, std::span<const Video* const> page,
                  std::size_t i);

// Hits [first, first + count), clipped to the list; empty past its end.
std::span<const Video* const> slice(const std::vector<const Video*>& hits, long long first,
                                    long long count);
// The pages point into the hit list: it must outlive them.
std::span<const Video* const> slice(std::vector<const Video*>&&, long long, long long) = delete;

}  // namespace qv::web
