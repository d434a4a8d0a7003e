/* Compiled as C: the public header must stand on its own there. */
#include "platform/inet/qinet.h"

int qinet_c_header_check(void) {
  qinet_close(0);
  qinet* (*open)(const char16_t*, int, const char16_t*) = qinet_open;
  return open != 0 && QINET_NO_AUTO_REDIRECT == 0x00200000u;
}
