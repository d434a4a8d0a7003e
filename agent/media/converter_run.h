// Running the media inspector plugins/converter on one media address and collecting what it
// prints.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qv::agent {

// The inspector beside the plug-ins, relative to the agent's working folder.
inline constexpr const char* kConverterPath = "plugins/converter";
// A run that has not finished its report by then is ended and counts as empty.
inline constexpr std::chrono::milliseconds kConverterTimeLimit{20000};

struct ConverterProgram {
  std::string path = kConverterPath;
  std::chrono::milliseconds time_limit = kConverterTimeLimit;
};

// Runs the converter with "-i" and the address, hidden, its standard output read line by line:
// 10 ms after the start, then each line is read (waiting for it), the converter is given 10 ms
// to write more (the wait ends early once more output or the output's end is there), and a
// non-empty line is added to the report (from the 8-bit code page) with "\n". Reading stops
// once no further output waits and at least one line was added, or when the output ends. A
// line past 16 KB or a report past 64 KB is not an inspector's report: the report is empty. The
// program is not waited for; once reading stops it is ended with whatever it started, so no
// converter outlives the run. A program that cannot be started, or that is still short of its
// report when the time limit passes, gives an empty report.
std::u16string run_converter(std::u16string_view address,
                             const ConverterProgram& program = ConverterProgram());

}  // namespace qv::agent
