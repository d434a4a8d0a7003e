// login.so: the outside login library some site plug-ins load. Its one export posts a form on
// the plug-in's internet session, so the session's cookies go with it and come back into it.
#pragma once

#include <cstdint>

#include "common/download.h"
#include "platform/inet/qinet.h"

// DownloadToMemoryPOST(session, host, path, record, form): posts form to host:80 path with the
// content type application/x-www-form-urlencoded and fills the record like a download (the
// body, a 16-bit zero after it; length -2 when the request could not be opened or sent, -1 when
// a read failed). host, path and form are zero-terminated ISO-8859-1 byte texts. A null session
// leaves the record as it is. Returns the record's length.
using LoginPostFn = intptr_t (*)(qinet* session, const char* host, const char* path,
                                 qv::DownloadRecord* record, const char* form);

inline constexpr const char* kLoginPostSymbol = "DownloadToMemoryPOST";
