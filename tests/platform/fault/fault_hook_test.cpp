// The fault hook against real faults, each in a forked child: the child's handler sends the
// FaultInfo it got through a pipe and ends with kReported.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <string>
#include <thread>

#include "platform/fault/fault.h"
#include "tests/platform/fault/fault_triggers.h"

namespace qv::fault {
namespace {

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with __SANITIZE_THREAD__, while Clang reports it through
// __has_feature. The nesting tries each in turn and falls back to false.
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Exit status of a child whose handler reported the fault. Any other status means the hook did not
// run to its end.
constexpr int kReported = 42;
// Exit status of a child whose fault call returned without faulting.
constexpr int kNoFault = 43;

// Write end of the report pipe, set only in the forked child. It is global because a handler
// receives nothing but the FaultInfo.
int g_report_fd = -1;

// Writes the FaultInfo's raw bytes to the pipe and then _exit. _exit skips atexit handlers and
// stream flushing, which must not run inside a signal handler.
void send_and_exit(const FaultInfo& info) {
  const char* p = reinterpret_cast<const char*>(&info);
  size_t left = sizeof info;
  while (left > 0) {
    ssize_t n = write(g_report_fd, p, left);
    // On a write error the loop stops. The parent then reads fewer than sizeof FaultInfo bytes and
    // sets reported to false.
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  _exit(kReported);
}

// Only records; returning leaves the process to the signal's default action.
void send_and_return(const FaultInfo& info) {
  // A single write with no retry on a partial write. The return-case test only checks that the
  // full report arrived.
  ssize_t n = write(g_report_fd, &info, sizeof info);
  (void)n;
}

// What the parent learns about one forked child.
struct ChildRun {
  bool reported = false;  // a whole FaultInfo came through the pipe
  FaultInfo info;
  int status = 0;  // the waitpid status
};

// Forks a child that installs the handler and runs fault, on the main thread or on a new
// std::thread. The parent reads one FaultInfo from the pipe and then reaps the child. The hook is
// installed only in the child, so the test process itself keeps its own signal handling.
ChildRun run_child(void (*fault)(), Handler handler = send_and_exit, bool in_thread = false) {
  ChildRun run;
  int fds[2];
  // If the pipe cannot be made, the run stays default: reported is false and status is 0. Status 0
  // reads as a normal exit with status 0, so the kReported check in the tests fails rather than
  // passes.
  if (pipe(fds) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_report_fd = fds[1];
    rlimit no_core{0, 0};
    // A core-size limit of 0 keeps the children that die by signal from writing core files.
    setrlimit(RLIMIT_CORE, &no_core);
    install(handler);
    if (in_thread) {
      std::thread t([fault] {
        // Each new thread calls prepare_thread before it faults. The threaded cases rely on this
        // for faults such as a stack overflow on that thread.
        prepare_thread();
        fault();
      });
      t.join();
    } else {
      fault();
    }
    _exit(kNoFault);
  }
  // The parent must close its own copy of the write end. Otherwise the read loop never sees
  // end-of-file when a child dies without writing, and it blocks forever.
  close(fds[1]);
  char* p = reinterpret_cast<char*>(&run.info);
  size_t got = 0;
  ssize_t n;
  while (got < sizeof run.info && (n = read(fds[0], p + got, sizeof run.info - got)) > 0) got += n;
  close(fds[0]);
  // Only a complete FaultInfo counts. A child killed partway through a write gives a short read
  // and reported false.
  run.reported = got == sizeof run.info;
  // Reaping comes after the read, so the status is the child's final one.
  waitpid(pid, &run.status, 0);
  return run;
}

// One real fault: the trigger, the signal the hook must report, and the code it must give.
struct HookCase {
  const char* name;
  void (*fault)();
  int signal;
  uint32_t code;
};

void PrintTo(const HookCase& c, std::ostream* os) {
  *os << c.name;
}

class fault_hook : public testing::TestWithParam<HookCase> {};

TEST_P(fault_hook, ReportsTheFault) {
  const HookCase& c = GetParam();
  // The skip is decided before forking, so no child is started for that case.
  if (kThreadSanitizer && c.code == kDatatypeMisalignment) {
    // ThreadSanitizer's own signal wrapper runs before the hook, still under the alignment
    // check the faulting code turned on, and faults again inside itself.
    GTEST_SKIP() << "alignment checks cannot be on under ThreadSanitizer";
  }
  ChildRun run = run_child(c.fault);
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == kReported)
      << "child status " << run.status;
  ASSERT_TRUE(run.reported);
  const FaultInfo& info = run.info;
  EXPECT_EQ(info.signal, c.signal);
  EXPECT_EQ(info.code, c.code) << std::hex << info.code << " si_code " << std::dec
                               << info.signal_code;
  // Among these cases only the access violation carries a target address. Even the stack overflow,
  // also a SIGSEGV, reports none.
  EXPECT_EQ(info.has_target, c.code == kAccessViolation);
  EXPECT_NE(info.code_address, 0u);
  // The reported code address must be the saved instruction pointer, which is also non-zero.
  EXPECT_EQ(info.code_address, info.registers.rip);
  EXPECT_NE(info.registers.rsp, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, fault_hook,
    testing::Values(
        HookCase{"invalid_access", triggers::write_to_address_16, SIGSEGV, kAccessViolation},
        HookCase{"stack_overflow", triggers::overflow_stack, SIGSEGV, kStackOverflow},
        HookCase{"int_divide", triggers::divide_by_zero, SIGFPE, kIntDivideByZero},
        HookCase{"float_divide", triggers::float_divide_by_zero, SIGFPE, kFloatDivideByZero},
        HookCase{"illegal_instruction", triggers::illegal_instruction, SIGILL, kIllegalInstruction},
        HookCase{"breakpoint", triggers::breakpoint, SIGTRAP, kBreakpoint},
        HookCase{"single_step", triggers::single_step, SIGTRAP, kSingleStep},
        HookCase{"misaligned", triggers::misaligned_access, SIGBUS, kDatatypeMisalignment},
        HookCase{"page_error", triggers::bus_error, SIGBUS, kInPageError}),
    [](const testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

// write_to_address_16 stores to address 16, so the target must be exactly 16.
TEST(fault_hook_detail, InvalidAccessTellsTheTargetAndRegisters) {
  ChildRun run = run_child(triggers::write_to_address_16);
  ASSERT_TRUE(run.reported);
  EXPECT_TRUE(run.info.has_target);
  EXPECT_EQ(run.info.target_address, 16u);
  // The faulting store went through a register that held the address.
  const Registers& r = run.info.registers;
  // rsp and rip are left out of the list; only the general registers can have held the store's
  // address.
  const uint64_t values[] = {r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi, r.r8, r.r9,
                             r.r10, r.r11, r.r12, r.r13, r.r14, r.r15, r.rbp};
  EXPECT_NE(std::find(std::begin(values), std::end(values), 16u), std::end(values));
}

TEST(fault_hook_detail, FaultsInOtherThreadsAreReported) {
  // The third argument runs the fault on a separate std::thread inside the child.
  ChildRun access = run_child(triggers::write_to_address_16, send_and_exit, true);
  ASSERT_TRUE(access.reported);
  EXPECT_EQ(access.info.code, kAccessViolation);
  EXPECT_EQ(access.info.target_address, 16u);

  ChildRun overflow = run_child(triggers::overflow_stack, send_and_exit, true);
  ASSERT_TRUE(overflow.reported);
  EXPECT_EQ(overflow.info.code, kStackOverflow);
  // Unlike the access violation, the overflow reports no target.
  EXPECT_FALSE(overflow.info.has_target);
}

struct ReturnCase {
  const char* name;
  void (*fault)();
  int signal;
};

void PrintTo(const ReturnCase& c, std::ostream* os) {
  *os << c.name;
}

class fault_hook_return : public testing::TestWithParam<ReturnCase> {};

// A handler that comes back leaves the process to the signal's default action: no endless
// re-faulting, no carrying on after the breakpoint.
TEST_P(fault_hook_return, EndsTheProcessBySignal) {
  // With send_and_return the handler writes its report and comes back. So reported is still true,
  // but the child must then die by the signal itself rather than exit with kReported.
  ChildRun run = run_child(GetParam().fault, send_and_return);
  EXPECT_TRUE(run.reported);
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "child status " << run.status;
  // WTERMSIG must be the signal the fault raised, showing the default action ran for that same
  // signal.
  EXPECT_EQ(WTERMSIG(run.status), GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, fault_hook_return,
    testing::Values(ReturnCase{"invalid_access", triggers::write_to_address_16, SIGSEGV},
                    ReturnCase{"breakpoint", triggers::breakpoint, SIGTRAP},
                    ReturnCase{"int_divide", triggers::divide_by_zero, SIGFPE}),
    [](const testing::TestParamInfo<ReturnCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::fault
