// Installs the agent's fault report, then faults as argv[1] says. Exit code 3: no fault came.
#include <cstring>

#include "agent/fault_report.h"
#include "tests/platform/fault/fault_triggers.h"

int main(int argc, char** argv) {
  if (argc < 2 || !qv::agent::install_fault_report()) return 2;
  namespace t = qv::fault::triggers;
  const char* what = argv[1];
  if (std::strcmp(what, "invalid-access") == 0) t::write_to_address_16();
  if (std::strcmp(what, "int-divide") == 0) t::divide_by_zero();
  if (std::strcmp(what, "trap") == 0) t::illegal_instruction();
  if (std::strcmp(what, "breakpoint") == 0) t::breakpoint();
  if (std::strcmp(what, "stack-overflow") == 0) t::overflow_stack();
  return 3;
}
