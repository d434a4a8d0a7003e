// The embedded browser follows QUAVERLY_CONNECT_TO as well: the host map becomes the rules of
// its host resolver ("MAP pattern host:port"), with the page server's numeric address left
// alone. Without a map the browser's flags stay as they are.
#pragma once

#include <string>
#include <string_view>

namespace qv::ui {

// "MAP pattern replacement, ..., EXCLUDE 127.0.0.1" for a map text; empty when the map has no
// usable entry. Entries for numeric hosts, or without a host to connect to, are left out.
std::string browser_host_rules(std::string_view connect_to);

// The browser's flags (QTWEBENGINE_CHROMIUM_FLAGS) with the rules added as one quoted flag.
std::string browser_flags(std::string_view flags, std::string_view rules);

}  // namespace qv::ui
