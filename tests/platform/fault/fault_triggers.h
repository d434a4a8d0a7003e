// Real hardware faults for tests, written so the compiler can neither see nor remove them.
// Also used by the agent's fault report helper program.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cfenv>
#include <cstdint>

namespace qv::fault::triggers {

// Keeps the recursion below going forever without the compiler knowing.
inline volatile int g_recursion_limit = -1;

[[gnu::noinline]] inline void write_to_address_16() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

[[gnu::noinline, gnu::no_sanitize("undefined")]] inline void divide_by_zero() {
  volatile int numerator = 1;
  volatile int denominator = 0;
  volatile int quotient = numerator / denominator;
  (void)quotient;
}

[[gnu::noinline]] inline void illegal_instruction() {
  __builtin_trap();
}

[[gnu::noinline]] inline void breakpoint() {
  asm volatile("int3");
}

[[gnu::noinline]] inline int recurse(int depth) {
  volatile char frame[512];
  frame[depth % 512] = static_cast<char>(depth);
  if (depth == g_recursion_limit) return frame[0];
  return recurse(depth + 1) + frame[(depth * 7) % 512];
}

[[gnu::noinline]] inline void overflow_stack() {
  recurse(0);
}

// Sets the trap flag: the instruction after popfq ends in a single-step trap.
[[gnu::noinline]] inline void single_step() {
  asm volatile(
      "pushfq\n\t"
      "orq $0x100, (%%rsp)\n\t"
      "popfq\n\t"
      "nop\n\t"
      "nop" ::
          : "memory", "cc");
}

// Sets the alignment-check flag and stores to an odd address in the same breath.
[[gnu::noinline]] inline void misaligned_access() {
  alignas(16) static unsigned char buffer[32];
  void* odd = buffer + 1;
  asm volatile(
      "pushfq\n\t"
      "orq $0x40000, (%%rsp)\n\t"
      "popfq\n\t"
      "movq %%rax, (%0)" ::"r"(odd)
      : "memory", "cc");
}

[[gnu::noinline]] inline void float_divide_by_zero() {
  feenableexcept(FE_DIVBYZERO);
  volatile double zero = 0.0;
  volatile double result = 1.0 / zero;
  (void)result;
}

// Touches a mapped page that lies beyond the end of its (empty) file.
[[gnu::noinline]] inline void bus_error() {
  int fd = memfd_create("qv-bus-error", 0);
  long page = sysconf(_SC_PAGESIZE);
  void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return;
  *static_cast<volatile char*>(p) = 1;
}

}  // namespace qv::fault::triggers
