// What the video pages tell about a video besides its title: description, uploader, tags and
// upload date. They are derived from the catalog, so every run tells the same and one upload
// tells the same on every site.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testworld/web/catalog.h"

namespace qv::web {

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

// A stable 32-bit hash (FNV-1a) of a text; the pages pick their varying details with it.
std::uint32_t stable_hash(std::string_view text);

// Plain UTF-8 texts; the pages encode them in their own way.
std::string description(const Catalog& catalog, const Video& video);
std::string uploader(const Video& video);  // ASCII letters, digits and "_"
std::vector<std::string> tags(const Catalog& catalog, const Video& video);
Date upload_date(const Video& video);

std::string date_dotted(Date d);  // "12.03.2009"
std::string date_iso(Date d);     // "2009-03-12"

}  // namespace qv::web
