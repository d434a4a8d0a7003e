/*
 * Exports DownloadToMemoryPOST for the plug-in ABI. It converts the host and path C strings to
 * UTF-16 and forwards them, with the form bytes, to qv::post_form.
 */
#include "plugins/common/login.h"

#include <string_view>
#include <type_traits>

#include "common/form_post.h"
#include "platform/text/encoding.h"
#include "plugins/common/plugin_abi.h"

namespace {

// A null pointer becomes an empty view, so a null host, path or form is passed on as empty text.
std::string_view bytes_of(const char* text) {
  return text ? std::string_view(text) : std::string_view();
}

}  // namespace

QV_PLUGIN_EXPORT intptr_t DownloadToMemoryPOST(qinet* session, const char* host, const char* path,
                                               qv::DownloadRecord* record, const char* form) {
  // A null record returns 0 without posting.
  if (!record) return 0;
  return qv::post_form(session, qv::text::from_ansi(bytes_of(host)),
                       qv::text::from_ansi(bytes_of(path)), bytes_of(form), *record);
}

// A change to the signature fails the build instead of breaking callers that load the function as
// LoginPostFn.
static_assert(std::is_same_v<decltype(&DownloadToMemoryPOST), LoginPostFn>);
