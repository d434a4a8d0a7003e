// The central server's settings: its configuration file ("name = value" lines) and the
// QUAVERLY_CENTRAL_* environment, read together as the program reads them at its start and on
// every SIGHUP.
//
// Input: the file's bytes; after a 0x1E, environment entries ("NAME=value"), each ended by
// another 0x1E.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "central/command_line.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/central-settings-fuzz-" + std::to_string(getpid());
  const std::vector<std::string_view> parts =
      qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << parts[0];
  std::vector<std::string> environment(parts.begin() + 1, parts.end());
  std::string error;
  const auto settings = qv::central::read_settings({"--config", path}, environment, error);
  QV_FUZZ_CHECK(settings || !error.empty());
  if (settings) {
    QV_FUZZ_CHECK(settings->store.quorum >= 1);
    QV_FUZZ_CHECK(!settings->store.sqlite_path.empty());
    QV_FUZZ_CHECK(settings->server.workers >= 1);
    // The password is never kept where it is shown.
    for (const auto& [name, value] : settings->given) {
      QV_FUZZ_CHECK(name != "postgres-password" || value == "(set)");
    }
  }
  std::remove(path.c_str());
  return 0;
}
