// What sets one site plug-in apart from the others in the services they share.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/html_decode.h"

namespace qv::plugin {

struct PluginConfig {
  // Entries of the language table (numbered from 1).
  size_t language_entries;
  // How far into the content GetString starts looking for the end marker (0 or 1).
  size_t end_skip;
  // The named references ReplaceHTMLStrings replaces.
  const std::span<const NamedReference>* html_references;
  // Helper libraries initSide loads besides plugins/skinkit.so.
  bool uses_login_library;  // plugins/login.so and its DownloadToMemoryPOST
  bool uses_corvan;         // plugins/corvan.so
  // The web host whose /logout.php LogOut opens; empty: LogOut only forgets the login.
  std::u16string_view logout_host;
};

}  // namespace qv::plugin
