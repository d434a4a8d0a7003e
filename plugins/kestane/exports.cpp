// kestane's exports.
#include "plugins/common/exports.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/search/search_export.h"
#include "plugins/common/window/window_export.h"
#include "plugins/kestane/site.h"

using qv::plugin::kestane::kConfig;

// Builds kestane's common exports from its config; the macros below add the UTF-8, search, window
// and resolution exports for the same site.
QV_COMMON_EXPORTS(kConfig)
QV_UTF8_EXPORTS

QV_PLUGIN_EXPORT const char16_t* MakeFileName(const char16_t* text) {
  // Hands the argument through QV_TEXT to make_file_name and returns the outcome through
  // result_text.
  return qv::plugin::result_text(qv::plugin::make_file_name(QV_TEXT(text)));
}
QV_SEARCH_EXPORT(kestane)
QV_WINDOW_SUPPORT_EXPORTS
QV_SEARCH_WINDOW_EXPORTS(kestane)
QV_RESOLUTION_EXPORTS(kestane)
