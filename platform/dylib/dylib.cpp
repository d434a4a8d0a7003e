/*
 * Wraps dlopen and dlsym and keeps each failure's text in a thread-local string, so last_error()
 * shows only this thread's latest failure.
 */
#include "platform/dylib/dylib.h"

#include <dlfcn.h>

namespace qv::dylib {
namespace {

thread_local std::string t_last_error;

void remember_error(const char* fallback) {
  const char* text = dlerror();
  t_last_error = text ? text : fallback;
}

}  // namespace

Library* open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) remember_error("cannot load library");
  return static_cast<Library*>(handle);
}

void* symbol(Library* library, const char* name) {
  if (!library) {
    t_last_error = "no library";
    return nullptr;
  }
  // Clears any pending dlerror text so a failure after dlsym reports this lookup's own.
  dlerror();
  void* address = dlsym(library, name);
  if (!address) remember_error("symbol not found");
  return address;
}

std::string last_error() {
  return t_last_error;
}

}  // namespace qv::dylib
