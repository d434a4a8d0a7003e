// corvan.so's exports: initSide, GetPageSearch, IsURLVideo, GetMovieFLV and GetVideoInfos.
#include <cstdint>
#include <string>

#include "outside/corvan/corvan_resolve.h"
#include "outside/corvan/corvan_search.h"
#include "platform/inet/qinet.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/plugin_state.h"

using qv::plugin::corvan::kConfig;

// The session handle is passed on as the qinet it points to.
QV_PLUGIN_EXPORT intptr_t initSide(intptr_t session) {
  return qv::plugin::init_side(kConfig, reinterpret_cast<qinet*>(session));
}

QV_PLUGIN_EXPORT intptr_t GetPageSearch(qv::plugin::SearchSlot* slot, intptr_t search_id,
                                        intptr_t* done) {
  return qv::plugin::run_site_search(qv::plugin::corvan::site_search(), slot, search_id, done);
}

// A null address is never a watch page.
QV_PLUGIN_EXPORT intptr_t IsURLVideo(const char16_t* url) {
  return url && qv::plugin::corvan::is_watch_url(qv::text::zview(url)) ? 1 : 0;
}

// The result goes into the caller's block; the return value is 0 whatever the outcome.
QV_PLUGIN_EXPORT intptr_t GetMovieFLV(const char16_t* page_url, const char16_t* pass_through,
                                      const char16_t* known_title, void* block) {
  qv::plugin::corvan::get_movie_flv(qv::plugin::ResolutionCall{
      std::u16string(qv::text::zview(page_url)), std::u16string(qv::text::zview(pass_through)),
      std::u16string(qv::text::zview(known_title)), block});
  return 0;
}

// Defines the GetVideoInfos export for this plugin, built from corvan's get_video_infos.
QV_VIDEO_INFOS_EXPORT(corvan)
