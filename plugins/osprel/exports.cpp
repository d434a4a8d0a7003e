// osprel's exports.
#include "plugins/common/exports.h"
#include "plugins/common/search_export.h"
#include "plugins/osprel/site.h"

using qv::plugin::osprel::kConfig;

QV_COMMON_EXPORTS(kConfig)
QV_UTF8_EXPORTS
QV_PHP_DECODE_EXPORT
QV_PHP_ENCODE_EXPORT

// The site takes its search words as percent escapes of their UTF-8 bytes.
QV_PLUGIN_EXPORT const char16_t* OsprelString(const char16_t* text) {
  return qv::plugin::result_text(qv::plugin::php_string_of_utf8(QV_TEXT(text)));
}

QV_PLUGIN_EXPORT const char16_t* RemoveDoubleSpace(const char16_t* text) {
  return qv::plugin::result_text(qv::plugin::remove_double_space(QV_TEXT(text)));
}

QV_SEARCH_EXPORT(osprel)
