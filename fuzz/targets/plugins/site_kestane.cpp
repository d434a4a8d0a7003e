// The kestane plug-in's search item reader and page resolution reader (see site_driver.h for the
// input).
#include "fuzz/support/site_driver.h"
#include "plugins/kestane/search.h"
#include "plugins/kestane/site.h"

QV_RESOLUTION_STEPS(kestane)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace site = qv::plugin::kestane;
  static const qv::fuzz::SiteUnderTest kSite{site::kConfig, site::site_search, site::is_url_video,
                                            site::get_movie_flv, nullptr};
  return qv::fuzz::drive_site(kSite, data, size);
}
