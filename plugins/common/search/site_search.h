// The search that every site plug-in runs behind GetPageSearch: the start delay, the search
// gate, the TestKill points, the walk over result pages with its download retries, and the
// hand-over of one result record at a time through the search slot. A site contributes only
// how it fetches one result page and how it reads the hits out of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/download.h"
#include "plugins/common/plugin_abi.h"

namespace qv::plugin {

// What a search works on: the texts of the slot, copied on entry.
struct SearchInput {
  std::u16string text;
  std::u16string extra_parameters;
};

// One hit of a result page. An empty page_url makes it an error record ("Fehler").
struct SearchHit {
  std::u16string page_url;  // absolute
  std::u16string thumbnail;
  std::u16string title;   // entities decoded
  std::u16string views;   // digits, or "-1"
  std::u16string rating;  // decimal
  std::u16string length;  // as the site shows it, may be empty
};

struct SiteSearch {
  // Fetches result page number page (from 0) into the record (its length says how it went).
  void (*fetch_page)(const SearchInput& input, intptr_t page, DownloadRecord& record);
  // The hits of one page's text, in page order; none ends the search.
  std::vector<SearchHit> (*read_page)(std::u16string_view page);
  // Failed downloads the search lives through (10: the eleventh ends it; 0: the first does).
  int download_retries;
  // Hits after which the search ends (0: no limit).
  size_t hit_limit = 0;
  // Runs once before the first page (a site that wants a request up front); may be null.
  void (*prepare)(const SearchInput& input, DownloadRecord& record) = nullptr;
  // Writes 0 to the done flag as soon as the search starts.
  bool clear_done_first = false;
};

// GetPageSearch: the whole search. done receives 1 when the search runs out of hits or of
// download retries, 0 when it is killed. Returns 0.
intptr_t run_site_search(const SiteSearch& site, SearchSlot* slot, intptr_t search_id,
                         intptr_t* done);

// The record text of a hit ("<id>\nNeuer Film\n" and the six fields, each ending in "\n"), or
// the error record "<id>\nFehler\n" for a hit without page URL or a record of 10000 characters
// or more.
std::u16string search_record(intptr_t search_id, const SearchHit& hit);

}  // namespace qv::plugin
