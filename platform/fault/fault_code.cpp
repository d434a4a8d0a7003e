/*
 * Maps a Linux fault signal and its si_code onto one of the Windows-style codes of fault_code.h,
 * so the fault handler can report what a Windows exception record would carry. Only SIGSEGV looks
 * at the stack-guard flag; every other branch decides by si_code alone, and a signal outside the
 * five gives 0.
 */
#include "platform/fault/fault_code.h"

#include <csignal>

namespace qv::fault {

uint32_t fault_code(int signal, int signal_code, bool in_stack_guard) noexcept {
  switch (signal) {
    case SIGSEGV:
      return in_stack_guard ? kStackOverflow : kAccessViolation;
    case SIGBUS:
      // Every SIGBUS other than a misaligned access, such as BUS_ADRERR or BUS_OBJERR, is reported
      // as an in-page error.
      return signal_code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
    case SIGFPE:
      switch (signal_code) {
        case FPE_INTDIV:
          return kIntDivideByZero;
        case FPE_INTOVF:
          return kIntOverflow;
        case FPE_FLTDIV:
          return kFloatDivideByZero;
        case FPE_FLTOVF:
          return kFloatOverflow;
        case FPE_FLTUND:
          return kFloatUnderflow;
        case FPE_FLTRES:
          return kFloatInexactResult;
        case FPE_FLTINV:
          return kFloatInvalidOperation;
        case FPE_FLTSUB:
          return kArrayBoundsExceeded;
        // Any other si_code, for instance SI_USER from a SIGFPE sent by kill, falls back to an
        // invalid operation.
        default:
          return kFloatInvalidOperation;
      }
    case SIGILL:
      return signal_code == ILL_PRVOPC || signal_code == ILL_PRVREG ? kPrivilegedInstruction
                                                                    : kIllegalInstruction;
    case SIGTRAP:
      // TRAP_TRACE comes from a single step; TRAP_BRKPT and every other trap code count as a
      // breakpoint.
      return signal_code == TRAP_TRACE ? kSingleStep : kBreakpoint;
    default:
      return 0;
  }
}

}  // namespace qv::fault
