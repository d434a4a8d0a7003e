// One site plug-in as a fuzz target drives it: its search item reader on a result page, or its
// page resolution (GetMovieFLV plain, extended or for a download, GetVideoInfos) on the pages
// and service answers the stand-in web gives, and its URL test.
//
// Input: a call line, then the answers of the stand-in web, parted by 0x1E. The call line is a
// mode letter, the page address and, after a tab, the known title. Modes: 's' reads the first
// answer as a result page; 'm' GetMovieFLV; 'e' GetMovieFLV asked for the extended description;
// 'd' the same for a download; 'i' GetVideoInfos. Every mode runs the URL test on the address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugins/common/config.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/search/site_search.h"

namespace qv::fuzz {

struct SiteUnderTest {
  const plugin::PluginConfig& config;
  const plugin::SiteSearch& (*site_search)();
  bool (*is_url_video)(std::u16string_view lowered_url);
  void (*get_movie_flv)(const plugin::ResolutionCall& call);
  void (*get_video_infos)(const plugin::ResolutionCall& call);  // null: the site has none
};

int drive_site(const SiteUnderTest& site, const uint8_t* data, size_t size);

}  // namespace qv::fuzz
