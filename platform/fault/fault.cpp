#include "platform/fault/fault.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace qv::fault {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

// An alternate stack at least this big is kept; a smaller or missing one is replaced by ours.
constexpr size_t kMinAltStack = 32 * 1024;
constexpr size_t kAltStackSize = 128 * 1024;

// An access this far below the lowest stack address (plus the guard size) is a stack overflow;
// the slack above covers rounding of the reported bounds.
constexpr uintptr_t kGuardReach = 1024 * 1024;
constexpr uintptr_t kGuardSlack = 64 * 1024;

std::atomic<Handler> g_handler{nullptr};

// Read in the signal handler: plain data with constant initialisation, so reading it never runs
// code or allocates.
struct StackBounds {
  uintptr_t low = 0;
  uintptr_t guard = 0;
};
thread_local StackBounds t_bounds;

// Owns the alternate stack we mapped for this thread; gives it back at thread exit.
struct AltStack {
  void* memory = nullptr;
  ~AltStack() {
    if (!memory) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
    munmap(memory, kAltStackSize);
  }
};
thread_local AltStack t_alt_stack;

bool in_stack_guard(uintptr_t address) {
  const StackBounds& b = t_bounds;
  if (b.low == 0) return false;
  uintptr_t reach = b.guard + kGuardReach;
  uintptr_t from = b.low > reach ? b.low - reach : 0;
  return address >= from && address < b.low + kGuardSlack;
}

void read_registers(const void* context, Registers& r) {
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  const greg_t* g = uc->uc_mcontext.gregs;
  r.rax = g[REG_RAX];
  r.rbx = g[REG_RBX];
  r.rcx = g[REG_RCX];
  r.rdx = g[REG_RDX];
  r.rbp = g[REG_RBP];
  r.rsi = g[REG_RSI];
  r.rdi = g[REG_RDI];
  r.rsp = g[REG_RSP];
  r.r8 = g[REG_R8];
  r.r9 = g[REG_R9];
  r.r10 = g[REG_R10];
  r.r11 = g[REG_R11];
  r.r12 = g[REG_R12];
  r.r13 = g[REG_R13];
  r.r14 = g[REG_R14];
  r.r15 = g[REG_R15];
  r.rip = g[REG_RIP];
#else
  (void)context;
  (void)r;
#endif
}

// Code that turned alignment checking on (EFLAGS.AC) still has it on in its signal handler,
// where any unaligned access would fault again; the flag comes back with the saved context.
inline void stop_alignment_checks() {
#if defined(__x86_64__)
  asm volatile("pushfq\n\tandq $~0x40000, (%%rsp)\n\tpopfq" ::: "memory", "cc");
#endif
}

void on_fault(int signal, siginfo_t* si, void* context) {
  stop_alignment_checks();
  int saved_errno = errno;
  FaultInfo info;
  info.signal = signal;
  info.signal_code = si->si_code;
  read_registers(context, info.registers);
  info.code_address = info.registers.rip;
  auto address = reinterpret_cast<uintptr_t>(si->si_addr);
  info.code = fault_code(signal, si->si_code, signal == SIGSEGV && in_stack_guard(address));
  if (info.code == kAccessViolation) {
    info.has_target = true;
    info.target_address = address;
  }
  if (Handler handler = g_handler.load()) handler(info);

  // The handler came back: let the default action end the process. The signal is blocked here,
  // so the raised one arrives as soon as this handler returns (a fault would also repeat).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal, &dfl, nullptr);
  raise(signal);
  errno = saved_errno;
}

}  // namespace

bool prepare_thread() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0) {
      pthread_attr_getguardsize(&attr, &guard);
      t_bounds.guard = guard;
      t_bounds.low = reinterpret_cast<uintptr_t>(low);
    }
    pthread_attr_destroy(&attr);
  }

  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0) return false;
  if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kMinAltStack) return true;
  if (!t_alt_stack.memory) {
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return false;
    t_alt_stack.memory = memory;
  }
  stack_t alt{};
  alt.ss_sp = t_alt_stack.memory;
  alt.ss_size = kAltStackSize;
  return sigaltstack(&alt, nullptr) == 0;
}

bool install(Handler handler) {
  g_handler.store(handler);
  bool ok = prepare_thread();
  struct sigaction sa {};
  sa.sa_sigaction = on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kFaultSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kFaultSignals) {
    if (sigaction(s, &sa, nullptr) != 0) ok = false;
  }
  return ok;
}

}  // namespace qv::fault
