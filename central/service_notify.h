// Tells systemd (a unit of Type=notify) how the service stands: ready once it serves, reloading
// while it takes a new configuration, stopping, and a status line. Outside systemd (no
// NOTIFY_SOCKET) nothing is sent.
#pragma once

#include <string_view>

namespace qv::central {

void notify_ready(std::string_view status);
void notify_reloading();
void notify_stopping();
void notify_status(std::string_view status);

}  // namespace qv::central
