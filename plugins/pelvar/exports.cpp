// pelvar's exports.
#include "plugins/common/exports.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/search/search_export.h"
#include "plugins/common/window/window_export.h"
#include "plugins/pelvar/site.h"

using qv::plugin::pelvar::kConfig;

// Each macro adds a set of exports. The common and login sets take pelvar's kConfig, whose
// uses_login_library is true.
QV_COMMON_EXPORTS(kConfig)
QV_UTF8_EXPORTS
QV_ASCII_EXPORT
QV_PHP_DECODE_EXPORT
QV_LOGIN_EXPORTS(kConfig)
QV_SEARCH_EXPORT(pelvar)
QV_WINDOW_SUPPORT_EXPORTS
QV_RESOLUTION_EXPORTS(pelvar)
QV_VIDEO_INFOS_EXPORT(pelvar)
