// What the plug-in tests share: loading the staged plug-ins and calling their exports, an
// environment variable set for a scope, and a port nobody listens on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dylib/dylib.h"

namespace qv::plugin::testing {

inline const char* const kSitePlugins[] = {"wrenlo",  "tarvik", "osprel",
                                           "kestane", "lunbi",  "pelvar"};

// build/stage/plugins/NAME.so
std::string staged_path(const std::string& name);

// The staged plug-in, loaded once per process; null (with a failed assertion) when it cannot
// be loaded.
dylib::Library* load_plugin(const std::string& name);

// A separate instance of the staged plug-in with its own state: a copy of the file under
// another name, beside a link to libqinet.so as in the staged tree.
dylib::Library* load_fresh_plugin(const std::string& name);

// The export name of library as a function of type Fn; null (with a failed assertion) when it
// is missing.
void* export_address(dylib::Library* library, const char* name);
template <typename Fn>
Fn export_of(dylib::Library* library, const char* name) {
  return reinterpret_cast<Fn>(export_address(library, name));
}

// Sets (or, with null, removes) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_value_ = false;
  std::string old_value_;
};

// A port of 127.0.0.1 that was free a moment ago and has no listener.
uint16_t closed_port();

}  // namespace qv::plugin::testing
