// Starting /bin/sh and /bin/echo children.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/process.h"

namespace qv::process {
namespace {

constexpr int kWaitMs = 10000;

// All lines of a piped program.
std::vector<std::string> lines_of(PipedProcess& p) {
  // read_line returns false at the end of output, so this collects every line until the child's
  // stdout closes.
  std::vector<std::string> lines;
  std::string line;
  while (p.read_line(line)) lines.push_back(line);
  return lines;
}

// The state letter of a process in /proc, or 0 when there is no such process any more.
char state_of(int pid) {
  // The file holds "pid (name) state ...". For "123 (sh) S 1", the last ')' is at index 6 and the
  // state letter 'S' is at index 8.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  // An unreadable file means the pid has no /proc entry any more.
  if (!std::getline(stat, text)) return 0;
  size_t paren = text.rfind(')');
  // Text too short to reach the state letter gives '?', which is not 0, so the process counts as
  // still present.
  return paren + 2 < text.size() ? text[paren + 2] : '?';
}

// Waits (bounded) until the process is gone from /proc, i.e. has ended and been reaped.
bool gone_from_proc(int pid) {
  // Polls every 10 ms for up to 20 seconds. A zombie keeps its /proc entry, so only a reaped
  // process counts as gone.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (state_of(pid) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One parameterised case: a shell script and the lines that read_line should yield from its
// stdout.
struct LinesCase {
  const char* name;
  const char* script;
  std::vector<std::string> lines;
};

// gtest uses this to print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const LinesCase& c, std::ostream* os) {
  *os << c.name;
}

class process_lines : public testing::TestWithParam<LinesCase> {};

// Each script runs under /bin/sh -c. The cases pin down that LF and CR LF both end a line, a lone
// CR inside a line stays, an unended last line still counts, and stderr is not collected.
TEST_P(process_lines, ArriveInOrderWithoutLineEnds) {
  PipedProcess p;
  ASSERT_TRUE(p.start("/bin/sh", {"-c", GetParam().script})) << p.error();
  EXPECT_EQ(lines_of(p), GetParam().lines);
  EXPECT_EQ(p.wait(), 0);
}

// The name generator uses each case's name field, so names must stay unique and be valid test-name
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, process_lines,
    testing::Values(LinesCase{"lf", "printf 'one\\ntwo\\nthree\\n'", {"one", "two", "three"}},
                    LinesCase{"crlf", "printf 'one\\r\\ntwo\\r\\n'", {"one", "two"}},
                    LinesCase{"mixed", "printf 'a\\r\\nb\\nc\\r\\n'", {"a", "b", "c"}},
                    LinesCase{"last_line_unended", "printf 'a\\nlast'", {"a", "last"}},
                    LinesCase{"empty_lines_count", "printf '\\n\\r\\nx\\n\\n'", {"", "", "x", ""}},
                    LinesCase{"inner_cr_stays", "printf 'a\\rb\\n'", {"a\rb"}},
                    LinesCase{"no_output", "true", {}},
                    LinesCase{"stderr_not_read", "echo out; echo err >&2", {"out"}},
                    // Written in pieces over time, and more than one pipe buffer.
                    LinesCase{"slow_pieces",
                              "printf 'ab'; sleep 0.1; printf 'c\\nd'; sleep 0.1; echo e",
                              {"abc", "de"}}),
    [](const testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

// Lines "line0" to "line19999" come to well over 100 KB, more than a pipe buffer holds. The child
// blocks unless the reader keeps draining, and every line must still arrive in order.
TEST(process_piped, ManyLinesBeyondAPipeBuffer) {
  PipedProcess p;
  ASSERT_TRUE(
      p.start("/bin/sh", {"-c", "i=0; while [ $i -lt 20000 ]; do echo line$i; i=$((i+1)); done"}));
  std::vector<std::string> lines = lines_of(p);
  ASSERT_EQ(lines.size(), 20000u);
  EXPECT_EQ(lines.front(), "line0");
  EXPECT_EQ(lines[12345], "line12345");
  EXPECT_EQ(lines.back(), "line19999");
}

TEST(process_piped, EchoWithArgumentsAsGiven) {
  PipedProcess p;
  // The arguments reach echo directly, without a shell, so the double space, $HOME and * are not
  // expanded or split.
  ASSERT_TRUE(p.start("/bin/echo", {"two  spaces", "$HOME", "*"}));
  EXPECT_EQ(lines_of(p), std::vector<std::string>{"two  spaces $HOME *"});
}

TEST(process_piped, ExitStatus) {
  PipedProcess p;
  ASSERT_TRUE(p.start("/bin/sh", {"-c", "exit 7"}));
  EXPECT_EQ(p.wait(), 7);
  EXPECT_EQ(p.wait(), 7);  // asked again, same answer

  PipedProcess killed;
  ASSERT_TRUE(killed.start("/bin/sh", {"-c", "kill -TERM $$"}));
  // A child ended by a signal reports 128 plus the signal number: SIGTERM is 15, giving 143.
  EXPECT_EQ(killed.wait(), 128 + 15);

  PipedProcess none;
  // A process that was never started reports -1.
  EXPECT_EQ(none.wait(), -1);
}

TEST(process_piped, LineReadyTellsWhetherReadingWouldWait) {
  // The program writes half a line and finishes it only once the test has made the flag file.
  std::string flag =
      std::string(QUAVERLY_TEST_BIN_DIR) + "/line_ready_" + std::to_string(::getpid()) + ".flag";
  // The flag path contains this test's pid, and any file left from an earlier run is removed
  // first, so the child cannot find it too early.
  std::remove(flag.c_str());
  PipedProcess p;
  // With sh -c, the word after the script becomes $0 and the flag path becomes $1.
  ASSERT_TRUE(p.start("/bin/sh", {"-c",
                                  "echo first; printf partial;"
                                  " while [ ! -e \"$1\" ]; do sleep 0.01; done; echo ' line'",
                                  "sh", flag}));
  std::string line;
  ASSERT_TRUE(p.line_ready(kWaitMs));
  ASSERT_TRUE(p.read_line(line));
  EXPECT_EQ(line, "first");

  // The child has written "partial" without a newline, so neither an immediate check nor a short
  // wait may report a ready line.
  EXPECT_FALSE(p.line_ready(0));
  EXPECT_FALSE(p.line_ready(50));  // half a line is not enough

  // Creating the flag ends the child's loop, and the child then completes the line.
  std::ofstream(flag).put('x');
  EXPECT_TRUE(p.line_ready(kWaitMs));
  ASSERT_TRUE(p.read_line(line));
  EXPECT_EQ(line, "partial line");

  EXPECT_TRUE(p.line_ready(kWaitMs));  // the end counts: read_line returns at once
  EXPECT_FALSE(p.read_line(line));
  EXPECT_EQ(p.wait(), 0);
  std::remove(flag.c_str());
}

TEST(process_piped, StdinIsEmpty) {
  PipedProcess p;
  // The child's stdin gives end of file at once, so read fails and the script prints eof.
  ASSERT_TRUE(p.start("/bin/sh", {"-c", "if read x; then echo got; else echo eof; fi"}));
  EXPECT_EQ(lines_of(p), std::vector<std::string>{"eof"});
}

TEST(process_piped, ExtraEnvironmentAddsAndReplaces) {
  setenv("QV_PROCESS_TEST_KEEP", "kept", 1);
  setenv("QV_PROCESS_TEST_SWAP", "old", 1);
  PipedProcess p;
  // The third argument adds to the inherited environment. A name already present is replaced, not
  // duplicated: grep -c must count exactly one QV_PROCESS_TEST_SWAP line.
  ASSERT_TRUE(p.start("/bin/sh",
                      {"-c",
                       "echo $QV_PROCESS_TEST_KEEP $QV_PROCESS_TEST_SWAP $QV_PROCESS_TEST_NEW;"
                       " env | grep -c '^QV_PROCESS_TEST_SWAP='"},
                      {"QV_PROCESS_TEST_SWAP=new", "QV_PROCESS_TEST_NEW=added"}));
  EXPECT_EQ(lines_of(p), (std::vector<std::string>{"kept new added", "1"}));
  // Removes the variables set above so that later tests see the environment unchanged.
  unsetenv("QV_PROCESS_TEST_KEEP");
  unsetenv("QV_PROCESS_TEST_SWAP");
}

TEST(process_piped, MissingProgramFailsCleanly) {
  PipedProcess p;
  // error() gives the errno of the failed start. After that, read_line and wait behave as they do
  // for a process that never ran.
  EXPECT_FALSE(p.start("/nonexistent/qv-no-such-program", {}));
  EXPECT_EQ(p.error(), ENOENT);
  std::string line;
  EXPECT_FALSE(p.read_line(line));
  EXPECT_EQ(p.wait(), -1);
}

TEST(process_piped, PathIsNotSearched) {
  PipedProcess p;
  // A bare name is not looked up in PATH, so "sh" alone fails to start.
  EXPECT_FALSE(p.start("sh", {"-c", "true"}));
}

TEST(process_piped, DestructorLeavesNoZombieBehind) {
  int finished_pid;
  {
    PipedProcess p;
    ASSERT_TRUE(p.start("/bin/echo", {"hi"}));
    // The pid is taken inside the scope. Once the destructor has run, gone_from_proc shows that
    // the echo was reaped and not left as a zombie.
    finished_pid = p.pid();
  }
  EXPECT_TRUE(gone_from_proc(finished_pid));

  // A program still running when its reader goes away: it loses its output pipe (and ends on
  // the broken pipe), and is reaped in the background.
  int running_pid;
  {
    PipedProcess p;
    ASSERT_TRUE(p.start("/bin/sh", {"-c", "while :; do echo tick; sleep 0.05; done"}));
    std::string line;
    ASSERT_TRUE(p.read_line(line));
    running_pid = p.pid();
  }
  EXPECT_TRUE(gone_from_proc(running_pid));
}

TEST(process_detached, EndedChildIsReaped) {
  // Started converts to true on success. No status is handed back, yet the ended child must still
  // be reaped so that it leaves /proc.
  Started s = start_detached("/bin/sh", {"-c", "exit 3"});
  ASSERT_TRUE(s) << s.error;
  EXPECT_GT(s.pid, 0);
  EXPECT_TRUE(gone_from_proc(s.pid)) << "state " << state_of(s.pid);
}

TEST(process_detached, RunsWithArgumentsAndEnvironment) {
  std::string file =
      std::string(QUAVERLY_TEST_BIN_DIR) + "/detached_" + std::to_string(::getpid()) + ".txt";
  std::remove(file.c_str());
  // sh is $0, arg is $1 and the file path is $2; the extra environment entry sets QV_DETACHED.
  Started s =
      start_detached("/bin/sh", {"-c", "echo \"$1 $QV_DETACHED\" > \"$2\"", "sh", "arg", file},
                     {"QV_DETACHED=env"});
  ASSERT_TRUE(s) << s.error;
  // The file is read only once the child is gone, so its write has finished.
  ASSERT_TRUE(gone_from_proc(s.pid));
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "arg env");
  std::remove(file.c_str());
}

TEST(process_detached, MissingProgramFailsCleanly) {
  // A missing program is reported at once, with ENOENT and pid -1. start_watched likewise returns
  // false, and the 50 ms sleep gives a stray callback time to show up.
  Started s = start_detached("/nonexistent/qv-no-such-program", {"x"});
  EXPECT_FALSE(s);
  EXPECT_EQ(s.error, ENOENT);
  EXPECT_EQ(s.pid, -1);
  bool called = false;
  EXPECT_FALSE(start_watched("/nonexistent/qv-no-such-program", {}, [&](int) { called = true; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(called);
}

// The watcher hears of the end once, after the child has done all it does, with its exit code
// (or 128 + the signal that ended it).
TEST(process_detached, AWatchedChildsEndIsReportedWithItsExitCode) {
  // The second script kills its own shell with signal 9, so the expected code is 128 + 9 = 137.
  const struct {
    const char* script;
    int code;
  } cases[] = {{"sleep 0.2; echo done > \"$1\"; exit 3", 3}, {"echo done > \"$1\"; kill -9 $$", 137}};
  for (const auto& c : cases) {
    const std::string file =
        std::string(QUAVERLY_TEST_BIN_DIR) + "/watched_" + std::to_string(::getpid()) + ".txt";
    std::remove(file.c_str());
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<int> codes;
    std::string seen;
    // The callback reads the file the child wrote, so "done" there shows it ran after the child's
    // last action. It takes the mutex before touching the results that the test thread waits on.
    Started s = start_watched("/bin/sh", {"-c", c.script, "sh", file}, [&](int code) {
      std::ifstream in(file);
      std::lock_guard<std::mutex> lock(mutex);
      std::getline(in, seen);
      codes.push_back(code);
      ended.notify_all();
    });
    ASSERT_TRUE(s) << s.error;
    std::unique_lock<std::mutex> lock(mutex);
    // Waits up to 10 seconds for the first report; the predicate also covers spurious wakeups.
    ASSERT_TRUE(ended.wait_for(lock, std::chrono::seconds(10), [&] { return !codes.empty(); }));
    // A second report for the same child would make the vector longer than one code.
    EXPECT_EQ(codes, std::vector<int>{c.code}) << c.script;
    EXPECT_EQ(seen, "done") << c.script;
    // The lock is released before polling /proc so that a late callback is not blocked meanwhile.
    lock.unlock();
    EXPECT_TRUE(gone_from_proc(s.pid));
    std::remove(file.c_str());
  }
}

}  // namespace
}  // namespace qv::process
