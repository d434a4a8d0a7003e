// The central server's settings: its ports and addresses, its store, its bounds and its log.
// Each comes from, in order (a later one wins): the configuration file (--config FILE, default
// /etc/quaverly/central.conf when it exists; one "name = value" a line, names as the flags'
// without "--", "#" starting a comment line), the environment (QUAVERLY_CENTRAL_NAME, the name
// in capitals with "_" for "-"), and the command line. PostgreSQL's password is read from the
// file only ("postgres-password"); libpq's PGPASSWORD and PGPASSFILE work as well.
//
// `central migrate [FLAGS]` creates or upgrades the database's schema and ends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "central/central_server.h"
#include "central/log.h"
#include "central/store/song_store.h"

namespace qv::central {

inline constexpr std::string_view kDefaultConfigFile = "/etc/quaverly/central.conf";

struct CentralSettings {
  enum class Command { kServe, kMigrate } command = Command::kServe;
  uint16_t agent_port = 3003;
  uint16_t versions_port = 3001;
  ServerOptions server;
  StoreConfig store;
  LogLevel log_level = LogLevel::kInfo;
  LogFormat log_format = LogFormat::kText;
  std::string log_file;     // empty: standard output
  // On SIGTERM or SIGINT: /readyz answers 503 this long before the stop begins.
  std::chrono::seconds stop_drain{0};
  std::string config_file;  // the file read; empty when none was
  bool help = false;
  bool version = false;
  // What an operator should hear of (a password on the command line).
  std::vector<std::string> warnings;
  // Each setting's value as given (the password left out), to tell what a reload changed.
  std::map<std::string, std::string> given;
};

// The settings of the arguments (without the program name), the environment ("NAME=value"
// entries; only QUAVERLY_CENTRAL_* ones are read) and the configuration file (config_file when
// no --config or QUAVERLY_CENTRAL_CONFIG names another; a missing default file is no error).
// Nothing when one is wrong, with error saying which and where.
std::optional<CentralSettings> read_settings(const std::vector<std::string>& args,
                                             const std::vector<std::string>& environment,
                                             std::string& error,
                                             std::string_view config_file = kDefaultConfigFile);

// The arguments alone (no environment, no configuration file).
std::optional<CentralSettings> read_command_line(const std::vector<std::string>& args,
                                                 std::string& error);

// The settings a running server takes from a reload (the rest need a restart).
bool reloadable_setting(const std::string& name);

// What --help prints: every flag with its default and every bound.
std::string usage_text();

}  // namespace qv::central
