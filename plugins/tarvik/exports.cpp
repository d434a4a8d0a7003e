// tarvik's exports.
#include "plugins/common/exports.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/search/search_export.h"
#include "plugins/common/window/window_export.h"
#include "plugins/tarvik/resolve.h"
#include "plugins/tarvik/site.h"

using qv::plugin::tarvik::kConfig;

QV_COMMON_EXPORTS(kConfig)
QV_UTF8_EXPORTS
QV_ASCII_EXPORT
QV_LOGIN_EXPORTS(kConfig)
QV_SEARCH_EXPORT(tarvik)
QV_WINDOW_SUPPORT_EXPORTS
QV_SEARCH_WINDOW_EXPORTS(tarvik)
QV_RESOLUTION_EXPORTS(tarvik)
QV_VIDEO_INFOS_EXPORT(tarvik)

// The site's own form of GetMovieFLV: the resolution result as a returned text. pass_through
// is not used.
QV_PLUGIN_EXPORT const char16_t* GetStreamURL(const char16_t* page_url, const char16_t*,
                                              const char16_t* known_title) {
  return qv::plugin::result_text(
      qv::plugin::tarvik::stream_url(QV_TEXT(page_url), QV_TEXT(known_title)));
}
