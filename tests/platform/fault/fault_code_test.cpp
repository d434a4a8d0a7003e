/*
 * Table-driven check of fault_code, which maps a POSIX signal, its si_code and whether the fault
 * fell in a stack guard to a 32-bit code, with 0 for a signal that has none. Each CodeCase is one
 * row of the parameterised suite, and PrintTo names failing rows. The rows pin down that a SIGSEGV
 * in the guard gets its own code whatever its si_code, that SIGBUS, SIGFPE, SIGILL and SIGTRAP are
 * split by si_code, and that SIGABRT maps to 0.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/fault/fault_code.h"

namespace qv::fault {
namespace {

// One row: the signal and si_code as a handler would see them, and the code fault_code must
// return.
struct CodeCase {
  int signal;
  int signal_code;
  // True when the faulting address lay in a thread's stack guard. Only the SIGSEGV rows change
  // with it.
  bool in_stack_guard;
  uint32_t expected;
};

// gtest calls this to print a failing parameter; without it the row would appear as raw bytes.
void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << "signal " << c.signal << " si_code " << c.signal_code
      << (c.in_stack_guard ? " in guard" : "");
}

class fault_code_map : public testing::TestWithParam<CodeCase> {};

// fault_code is a pure function of its three arguments, so each row needs no setup.
TEST_P(fault_code_map, PicksTheWindowsCode) {
  const CodeCase& c = GetParam();
  EXPECT_EQ(fault_code(c.signal, c.signal_code, c.in_stack_guard), c.expected)
      << "signal " << c.signal << " si_code " << c.signal_code;
}

// Some si_codes share another's result. SIGSEGV with SI_KERNEL gives the same code as SEGV_MAPERR.
// SIGFPE with SI_USER gives the same as FPE_FLTINV. SIGTRAP with SI_KERNEL gives the same as
// TRAP_BRKPT. So a signal sent by the kernel or a user with no specific cause still gets that
// signal's general code.
INSTANTIATE_TEST_SUITE_P(Cases, fault_code_map,
                         testing::Values(CodeCase{SIGSEGV, SEGV_MAPERR, false, 0xC0000005},
                                         CodeCase{SIGSEGV, SEGV_ACCERR, false, 0xC0000005},
                                         CodeCase{SIGSEGV, SI_KERNEL, false, 0xC0000005},
                                         CodeCase{SIGSEGV, SEGV_MAPERR, true, 0xC00000FD},
                                         CodeCase{SIGSEGV, SEGV_ACCERR, true, 0xC00000FD},
                                         CodeCase{SIGBUS, BUS_ADRALN, false, 0x80000002},
                                         CodeCase{SIGBUS, BUS_ADRERR, false, 0xC0000006},
                                         CodeCase{SIGBUS, BUS_OBJERR, false, 0xC0000006},
                                         CodeCase{
                                             SIGBUS, BUS_ADRERR, true,
                                             0xC0000006},  // the guard only matters for SIGSEGV
                                         CodeCase{SIGFPE, FPE_INTDIV, false, 0xC0000094},
                                         CodeCase{SIGFPE, FPE_INTOVF, false, 0xC0000095},
                                         CodeCase{SIGFPE, FPE_FLTDIV, false, 0xC000008E},
                                         CodeCase{SIGFPE, FPE_FLTOVF, false, 0xC0000091},
                                         CodeCase{SIGFPE, FPE_FLTUND, false, 0xC0000093},
                                         CodeCase{SIGFPE, FPE_FLTRES, false, 0xC000008F},
                                         CodeCase{SIGFPE, FPE_FLTINV, false, 0xC0000090},
                                         CodeCase{SIGFPE, FPE_FLTSUB, false, 0xC000008C},
                                         CodeCase{SIGFPE, SI_USER, false, 0xC0000090},
                                         CodeCase{SIGILL, ILL_PRVOPC, false, 0xC0000096},
                                         CodeCase{SIGILL, ILL_PRVREG, false, 0xC0000096},
                                         CodeCase{SIGILL, ILL_ILLOPC, false, 0xC000001D},
                                         CodeCase{SIGILL, ILL_ILLOPN, false, 0xC000001D},
                                         CodeCase{SIGILL, ILL_BADSTK, false, 0xC000001D},
                                         CodeCase{SIGTRAP, TRAP_TRACE, false, 0x80000004},
                                         CodeCase{SIGTRAP, TRAP_BRKPT, false, 0x80000003},
                                         CodeCase{SIGTRAP, SI_KERNEL, false, 0x80000003},
                                         CodeCase{SIGABRT, SI_USER, false, 0}));

}  // namespace
}  // namespace qv::fault
