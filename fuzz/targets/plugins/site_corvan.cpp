// The corvan plug-in stand-in's search item reader and watch page reader: the extended media
// description of its stream map and the video information of its meta data (see site_driver.h
// for the input).
#include "fuzz/support/site_driver.h"
#include "outside/corvan/corvan_resolve.h"
#include "outside/corvan/corvan_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace site = qv::plugin::corvan;
  static const qv::fuzz::SiteUnderTest kSite{site::kConfig, site::site_search, site::is_watch_url,
                                            site::get_movie_flv, site::get_video_infos};
  return qv::fuzz::drive_site(kSite, data, size);
}
