// corvan.so's exports: initSide, GetPageSearch and IsURLVideo.
#include <cstdint>

#include "outside/corvan/corvan_search.h"
#include "platform/inet/qinet.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_abi.h"
#include "plugins/common/plugin_state.h"

using qv::plugin::corvan::kConfig;

QV_PLUGIN_EXPORT intptr_t initSide(intptr_t session) {
  return qv::plugin::init_side(kConfig, reinterpret_cast<qinet*>(session));
}

QV_PLUGIN_EXPORT intptr_t GetPageSearch(qv::plugin::SearchSlot* slot, intptr_t search_id,
                                        intptr_t* done) {
  return qv::plugin::run_site_search(qv::plugin::corvan::site_search(), slot, search_id, done);
}

QV_PLUGIN_EXPORT intptr_t IsURLVideo(const char16_t* url) {
  return url && qv::plugin::corvan::is_watch_url(qv::text::zview(url)) ? 1 : 0;
}
