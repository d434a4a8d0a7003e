// Which addresses the converter looks at at all.
#pragma once

#include <string_view>

namespace qv::converter {

// An http or https address (the scheme in any letter case) that names a host and holds no
// control character, whose host is neither local nor private by its name or number and, unless
// the host map routes it, does not resolve to a local address either. Files, data, playlists of
// other protocols and listening sockets are never asked for.
bool may_probe(std::string_view address);

}  // namespace qv::converter
