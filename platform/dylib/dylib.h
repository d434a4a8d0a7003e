// Shared libraries loaded at run time. A loaded library stays loaded until the process ends.
#pragma once

#include <string>

namespace qv::dylib {

// A loaded library; only ever handled by pointer.
struct Library;

// Loads the library at path with all its symbols bound now and kept to itself. Null on
// failure; last_error() then tells why.
Library* open(const std::string& path);

// The address of an exported symbol, or null (with last_error() set) when there is none.
void* symbol(Library* library, const char* name);

// The text of this thread's last failed open() or symbol().
std::string last_error();

}  // namespace qv::dylib
