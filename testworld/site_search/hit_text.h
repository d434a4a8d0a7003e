// A search's result records as site-search prints them.
#pragma once

#include <string>
#include <string_view>

namespace qv::site_search {

// A record "<id>\nNeuer Film\n<page URL>\n<thumbnail>\n<title>\n<views>\n<rating>\n<length>\n"
// as two UTF-8 lines: the title, then its length, views and page address; the error record
// "<id>\nFehler\n" (and anything else) as one line saying so.
std::string describe_record(std::u16string_view record);

// Whether the record is a hit (and not the error record).
bool is_hit(std::u16string_view record);

}  // namespace qv::site_search
