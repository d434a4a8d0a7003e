// OpenSSL, loaded when the first https origin needs it: a probe of a plain http address (most
// of them) starts without mapping and binding the TLS libraries, which would cost every converter
// run about a millisecond before ffprobe can start.
#pragma once

#include <openssl/ssl.h>

namespace qv::converter {

struct TlsLibrary {
  const SSL_METHOD* (*client_method)();
  SSL_CTX* (*context_new)(const SSL_METHOD*);
  void (*context_set_verify)(SSL_CTX*, int, SSL_verify_cb);
  SSL* (*ssl_new)(SSL_CTX*);
  int (*set_fd)(SSL*, int);
  long (*control)(SSL*, int, long, void*);
  int (*connect)(SSL*);
  void (*ssl_free)(SSL*);
  int (*pending)(const SSL*);
  int (*read)(SSL*, void*, int);
  int (*write)(SSL*, const void*, int);
  int (*get_error)(const SSL*, int);
};

// The library's functions, loaded at the first call (from any thread); null when it cannot be
// loaded (then no https origin can be reached).
const TlsLibrary* tls_library();

}  // namespace qv::converter
