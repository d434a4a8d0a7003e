// The osprel plug-in's search item reader and page resolution reader (see site_driver.h for the
// input).
#include "fuzz/support/site_driver.h"
#include "plugins/osprel/search.h"
#include "plugins/osprel/site.h"

QV_RESOLUTION_STEPS(osprel)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace site = qv::plugin::osprel;
  static const qv::fuzz::SiteUnderTest kSite{site::kConfig, site::site_search, site::is_url_video,
                                            site::get_movie_flv, site::get_video_infos};
  return qv::fuzz::drive_site(kSite, data, size);
}
