// The program's one internet session.
#pragma once

#include <functional>
#include <string_view>

#include "platform/inet/qinet.h"

namespace qv {

using SessionOpener = std::function<qinet*(const char16_t* agent, int access, const char16_t* proxy)>;

// Opens the session with the browser identity, trying in turn the environment's proxy settings,
// a direct connection and the named proxy "....". Null when all three fail.
qinet* open_web_session(std::u16string_view identity, const SessionOpener& opener = qinet_open);

}  // namespace qv
