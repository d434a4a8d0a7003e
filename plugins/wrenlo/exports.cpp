// wrenlo's exports.
#include "plugins/common/exports.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/search/search_export.h"
#include "plugins/common/window/window_export.h"
#include "plugins/wrenlo/site.h"

using qv::plugin::wrenlo::kConfig;

// Expands the shared plug-in exports for wrenlo's kConfig.
QV_COMMON_EXPORTS(kConfig)

QV_PLUGIN_EXPORT const char16_t* GetSpecialeFolder(intptr_t folder_id) {
  // Hands back the special folder's text for folder_id, passed through result_text.
  return qv::plugin::result_text(qv::plugin::special_folder(folder_id));
}

// The search, window, resolution and video-info exports, each given the site's namespace name.
QV_SEARCH_EXPORT(wrenlo)
QV_WINDOW_SUPPORT_EXPORTS
QV_SEARCH_WINDOW_EXPORTS(wrenlo)
QV_RESOLUTION_EXPORTS(wrenlo)
QV_VIDEO_INFOS_EXPORT(wrenlo)
