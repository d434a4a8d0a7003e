// What the registry's tests share: the built fixture plug-ins and a registry loaded from a folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "agent/server_plugins.h"
#include "platform/text/encoding.h"
#include "tests/agent/plugin_folder.h"

namespace qv::agent {

inline const std::string kFixturePlugin = QV_FIXTURE_PLUGIN;
inline const std::string kBarePlugin = QV_FIXTURE_PLUGIN_BARE;

// A registry with the agent's site table, loaded from the folder; the fixture logs there.
inline std::unique_ptr<ServerPlugins> load_from(const test::PluginFolder& folder,
                                               qinet* session = nullptr) {
  setenv("QV_FIXTURE_LOG", folder.log_path().c_str(), 1);
  auto plugins = std::make_unique<ServerPlugins>();
  plugins->fill_site_table();
  plugins->load(session, folder.path());
  return plugins;
}

inline std::u16string text_of(const void* block) {
  return std::u16string(static_cast<const char16_t*>(block));
}

// Waits for something a search thread does; the limit only guards against a hang.
template <typename Condition>
bool eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qv::agent
