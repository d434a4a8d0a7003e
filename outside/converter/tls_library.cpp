/*
 * Opens the TLS library at first use and takes the twelve functions the proxy calls. Initialising
 * a function-local static runs once even when many threads arrive together, so each caller gets
 * the same result: a filled table or null.
 */
#include "outside/converter/tls_library.h"

#include "platform/dylib/dylib.h"

namespace qv::converter {
namespace {

template <typename Function>
bool take(dylib::Library* library, const char* name, Function& function) {
  // A symbol that is not found gives a null pointer, and take then gives false.
  function = reinterpret_cast<Function>(dylib::symbol(library, name));
  return function != nullptr;
}

}  // namespace

const TlsLibrary* tls_library() {
  static const TlsLibrary* const loaded = []() -> const TlsLibrary* {
    dylib::Library* library = dylib::open(QUAVERLY_LIBSSL);
    if (!library) return nullptr;
    // Static, so the returned pointer stays valid for the whole run.
    static TlsLibrary functions;
    // && stops at the first missing function, and a table missing any of them is never handed out.
    const bool all = take(library, "TLS_client_method", functions.client_method) &&
                     take(library, "SSL_CTX_new", functions.context_new) &&
                     take(library, "SSL_CTX_set_verify", functions.context_set_verify) &&
                     take(library, "SSL_new", functions.ssl_new) &&
                     take(library, "SSL_set_fd", functions.set_fd) &&
                     take(library, "SSL_ctrl", functions.control) &&
                     take(library, "SSL_connect", functions.connect) &&
                     take(library, "SSL_free", functions.ssl_free) &&
                     take(library, "SSL_pending", functions.pending) &&
                     take(library, "SSL_read", functions.read) &&
                     take(library, "SSL_write", functions.write) &&
                     take(library, "SSL_get_error", functions.get_error);
    return all ? &functions : nullptr;
  }();
  return loaded;
}

}  // namespace qv::converter
