// The fault hook: turns a hardware fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP) into a call
// of one handler with what a Windows exception record would have told.
#pragma once

#include <cstdint>

#include "platform/fault/fault_code.h"

namespace qv::fault {

// The general registers of x86-64 at the fault.
struct Registers {
  uint64_t rax, rbx, rcx, rdx, rbp, rsi, rdi, rsp;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
};

struct NamedRegister {
  const char* name;
  uint64_t Registers::*value;
};

// The registers in report order.
inline constexpr NamedRegister kRegisterOrder[] = {
    {"RAX", &Registers::rax}, {"RBX", &Registers::rbx}, {"RCX", &Registers::rcx},
    {"RDX", &Registers::rdx}, {"RBP", &Registers::rbp}, {"RSI", &Registers::rsi},
    {"RDI", &Registers::rdi}, {"RSP", &Registers::rsp}, {"R8", &Registers::r8},
    {"R9", &Registers::r9},   {"R10", &Registers::r10}, {"R11", &Registers::r11},
    {"R12", &Registers::r12}, {"R13", &Registers::r13}, {"R14", &Registers::r14},
    {"R15", &Registers::r15}, {"RIP", &Registers::rip}};

struct FaultInfo {
  uint32_t code = 0;            // Windows-style fault code (see fault_code.h)
  uint64_t code_address = 0;    // the faulting instruction (RIP)
  bool has_target = false;      // set for an invalid memory access
  uint64_t target_address = 0;  // the accessed address when has_target
  int signal = 0;               // the Linux signal and si_code behind the code
  int signal_code = 0;
  Registers registers{};
};

// Runs in the signal context, on the alternate signal stack: it may only do async-signal-safe
// things. When it returns, the signal's default action ends the process.
using Handler = void (*)(const FaultInfo& info);

// Catches the fault signals for the whole process and calls handler for each fault. Also
// prepares the calling thread (see prepare_thread). May be called again to change the handler.
bool install(Handler handler);

// Gives the calling thread an alternate signal stack and records its stack bounds, so that a
// stack overflow in it is caught and told apart from other invalid accesses. Threads that never
// call it still report other faults.
bool prepare_thread();

}  // namespace qv::fault
