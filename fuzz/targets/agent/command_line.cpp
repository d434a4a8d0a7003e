// The agent's ten positional parameters as a starter passes them (any bytes, any number of
// them), the job code looked up, and the numbers read from them. Input: the parameters parted
// by 0x1E.
#include "agent/command_line.h"
#include "agent/jobs.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  for (std::string_view part : qv::fuzz::input_parts(qv::fuzz::bytes_of(data, size))) {
    args.emplace_back(part);
  }
  const qv::agent::CommandLine line = qv::agent::parse_command_line(args);
  line.wants_info_answer();
  qv::agent::job_for_code(line.job_code);
  for (const std::string& arg : args) qv::agent::parse_decimal(qv::text::utf8_to_utf16(arg));
  return 0;
}
