// The console program's fault report: what the Windows build showed in a message box titled
// "Error", written to standard error instead, after which the program ends with exit code 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fault/fault.h"

namespace qv::agent {

// Room enough for any report.
inline constexpr size_t kFaultReportCapacity = 2048;

// The one-line description of a fault code ("Unknown error code" for codes without one).
const char* fault_description(uint32_t code) noexcept;

// Writes the report text (without the title) into out, each line ended by a carriage return
// alone, and returns its length. Stops at capacity. Async-signal-safe: no allocation, no locale.
size_t format_fault_report(const fault::FaultInfo& info, char* out, size_t capacity) noexcept;

// Installs the fault hook with a handler that writes the title line "Error" and the report to
// standard error (every carriage return followed by a line feed) and then calls _exit(0).
bool install_fault_report();

}  // namespace qv::agent
