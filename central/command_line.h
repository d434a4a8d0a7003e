// The central server's command line: its ports and address, its store, and its bounds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "central/central_server.h"
#include "central/store/song_store.h"

namespace qv::central {

struct CentralSettings {
  uint16_t agent_port = 3003;
  uint16_t versions_port = 3001;
  ServerOptions server;
  StoreConfig store;
  bool help = false;
};

// The settings of the arguments (without the program name); nothing when one is wrong, with
// error saying which.
std::optional<CentralSettings> read_command_line(const std::vector<std::string>& args,
                                                 std::string& error);

// What --help prints: every flag with its default and every bound.
std::string usage_text();

}  // namespace qv::central
