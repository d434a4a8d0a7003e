// Downloading and decoding a cover image into a row picture.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/inet/qinet.h"
#include "ui/core/lastfm/rgba_image.h"

namespace qv::ui {

// Covers are small; a larger answer (by its Content-Length or by what arrives) is not read on.
inline constexpr intptr_t kMaxCoverBytes = 4 * 1024 * 1024;

// The decoded cover (PNG or JPEG), or null (the default icon) when it cannot be fetched, is
// larger than max_bytes or does not decode.
RowImage load_cover(qinet* session, std::u16string_view address,
                    intptr_t max_bytes = kMaxCoverBytes);

}  // namespace qv::ui
