// osprel's exports.
#include "plugins/common/exports.h"
#include "plugins/common/page_resolution.h"
#include "plugins/common/resolution_export.h"
#include "plugins/common/search/search_export.h"
#include "plugins/common/window/window_export.h"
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
QV_WINDOW_SUPPORT_EXPORTS
QV_SEARCH_WINDOW_EXPORTS(osprel)
QV_RESOLUTION_EXPORTS(osprel)
QV_VIDEO_INFOS_EXPORT(osprel)

// GetMovieFLV with the download option: the media address gets the extra decoding a download
// needs.
QV_PLUGIN_EXPORT intptr_t GetDownloadURL(const char16_t* page_url, const char16_t* pass_through,
                                         const char16_t* known_title, void* block) {
  qv::plugin::poke_string(block, u"extended:download", qv::plugin::kResolutionBytes,
                          qv::plugin::kFormatUtf16);
  return GetMovieFLV(page_url, pass_through, known_title, block);
}
