// tarvik's exports.
#include "plugins/common/exports.h"
#include "plugins/common/search_export.h"
#include "plugins/tarvik/site.h"

using qv::plugin::tarvik::kConfig;

QV_COMMON_EXPORTS(kConfig)
QV_UTF8_EXPORTS
QV_ASCII_EXPORT
QV_LOGIN_EXPORTS(kConfig)
QV_SEARCH_EXPORT(tarvik)
