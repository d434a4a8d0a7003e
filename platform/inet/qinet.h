/* libqinet: HTTP for host programs and plug-ins, in the shape of the Windows internet library.
 * All texts are zero-terminated UTF-16. A session may be shared by several threads; a request
 * belongs to one thread at a time. */
#ifndef QUAVERLY_QINET_H
#define QUAVERLY_QINET_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#define QINET_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qinet qinet; /* a session, a connection or a request; opaque */

enum {
  QINET_RELOAD = 0x80000000u,
  QINET_PASSIVE = 0x08000000u,
  QINET_NO_AUTO_REDIRECT = 0x00200000u
};

/* A session. access 0: proxy from the environment; 1: direct; 3: through `proxy`.
 * Returns 0 on failure. */
QINET_API qinet* qinet_open(const char16_t* agent, int access, const char16_t* proxy);

/* GET `url`, following redirects unless QINET_NO_AUTO_REDIRECT. Returns once the final
 * response's headers have arrived; 0 when no response could be had. */
QINET_API qinet* qinet_open_url(qinet* session, const char16_t* url, uint32_t flags);

/* Reads up to `size` body bytes, blocking until that many are there or the body ended.
 * 1 ok (*got = 0 at the end), 0 failed. */
QINET_API int qinet_read(qinet* request, void* buffer, uint32_t size, uint32_t* got);

/* The final response's status line and headers, CR LF after each and an empty line at the end.
 * *bytes: buffer size on entry; bytes written (without the terminator) on success, or the size
 * needed (with the terminator) when the buffer is too small, which returns 0. */
QINET_API int qinet_raw_headers(qinet* request, char16_t* buffer, uint32_t* bytes);

/* A connection to host:port (no traffic until a request is sent). Port 443 means https. */
QINET_API qinet* qinet_connect(qinet* session, const char16_t* host, uint16_t port);

/* A request for `verb` on `path` (with any query) of a connection. */
QINET_API qinet* qinet_open_request(qinet* connection, const char16_t* verb, const char16_t* path);

/* Header lines separated by CR LF, added to the request. 1 ok, 0 bad handle. */
QINET_API int qinet_add_headers(qinet* request, const char16_t* headers);

/* Sends the request with `size` bytes of body and waits for the response headers.
 * 1 when a response came, 0 otherwise. */
QINET_API int qinet_send(qinet* request, const void* body, uint32_t size);

/* Closes any handle; null is fine. */
QINET_API void qinet_close(qinet* handle);

/* Time-outs of a session's later requests in milliseconds: connecting, and a transfer that moves
 * no byte. 0 restores the default (30000 and 60000). 1 ok, 0 bad handle. */
QINET_API int qinet_set_timeouts(qinet* session, uint32_t connect_ms, uint32_t stall_ms);

#ifdef __cplusplus
}
#endif

#endif /* QUAVERLY_QINET_H */
