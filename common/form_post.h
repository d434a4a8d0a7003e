// Posting an url-encoded form and reading the answer into a download record.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/download.h"
#include "platform/inet/qinet.h"

namespace qv {

// Posts form_bytes to host:80 path on the session (so its cookies apply) with the content type
// application/x-www-form-urlencoded and reads the answer into the record as read_into_record
// does (the 16-bit zero after the body only when terminate). Without a session the record stays
// as it is; a request that cannot be opened or sent sets length to -2. Returns length.
intptr_t post_form(qinet* session, std::u16string_view host, std::u16string_view path,
                   std::string_view form_bytes, DownloadRecord& record, bool terminate = true);

}  // namespace qv
