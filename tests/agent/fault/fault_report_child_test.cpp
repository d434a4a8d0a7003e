// The fault report of a real program that faults (qv_fault_child), as it reaches standard
// error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace qv::agent {
namespace {

// exit_code stays -1 when the helper could not be started.
struct ChildOutput {
  int exit_code = -1;
  std::string stderr_bytes;
};

// Runs the helper with its standard error in a file; returns the exit code and those bytes.
ChildOutput run_child(const std::string& mode) {
  // The file name carries the mode and this process id, so runs in parallel write to different
  // files.
  std::string file = std::string(QUAVERLY_TEST_BIN_DIR) + "/fault_report_" + mode + "_" +
                     std::to_string(::getpid()) + ".txt";
  process::PipedProcess child;
  ChildOutput out;
  // The shell execs the helper with the mode and sends its standard error to the file. The helper
  // path, mode and file arrive as $0 to $2 rather than being pasted into the command text.
  if (!child.start("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>\"$2\"", QV_FAULT_CHILD, mode, file})) {
    ADD_FAILURE() << "cannot start the helper: errno " << child.error();
    return out;
  }
  std::string line;
  // Drains the helper's standard output until it closes, and only then waits for its exit code.
  while (child.read_line(line)) {
  }
  out.exit_code = child.wait();
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  out.stderr_bytes = bytes.str();
  // The file is removed once it has been read, whatever the checks found.
  std::remove(file.c_str());
  return out;
}

// The console bytes back to the report's lines: every CR is followed by LF on the console;
// taking those LFs out gives the text, whose lines end in CR alone.
std::vector<std::string> report_lines(const std::string& bytes) {
  std::string text;
  // Each LF must follow a CR and each CR must precede an LF. The LFs are dropped, so
  // "Error\r\nA\r\n" becomes "Error\rA\r" and splits into Error and A.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a line feed without carriage return at " << i;
      continue;
    }
    if (bytes[i] == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n')
          << "a carriage return without line feed at " << i;
    }
    text += bytes[i];
  }
  EXPECT_TRUE(!text.empty() && text.back() == '\r') << "the last line is not ended";
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last CR is not taken as a line; the check above already reports an unended last
  // line.
  for (size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1) {
    lines.push_back(text.substr(start, cr - start));
  }
  return lines;
}

// The signed decimal after a prefix ("-?digits", no leading zeros), checked and parsed.
long long value_after(const std::string& line, const std::string& prefix) {
  // Accepts 0, 42 and -42, but not 042, +4 or empty text.
  static const std::regex kDecimal("-?(0|[1-9][0-9]*)");
  EXPECT_EQ(line.substr(0, prefix.size()), prefix);
  // min keeps substr from throwing when the line is shorter than the prefix.
  std::string digits = line.substr(std::min(prefix.size(), line.size()));
  EXPECT_TRUE(std::regex_match(digits, kDecimal)) << "not a signed decimal: " << line;
  return std::strtoll(digits.c_str(), nullptr, 10);
}

TEST(fault_report_child, InvalidAccessGivesTheWholeReport) {
  ChildOutput out = run_child("invalid-access");
  // The helper exits 0 after reporting. The helper returns 3 when no fault came and 2 when it had
  // no mode or could not install the report.
  EXPECT_EQ(out.exit_code, 0);
  std::vector<std::string> lines = report_lines(out.stderr_bytes);
  // The 27 lines are Error, the heading, a blank, message, code, code address, target, source
  // line, a blank, the register heading and 17 registers.
  ASSERT_EQ(lines.size(), 27u) << out.stderr_bytes;

  EXPECT_EQ(lines[0], "Error");
  EXPECT_EQ(lines[1], "A program error was detected:");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Error Message:   Invalid memory access");
  EXPECT_EQ(lines[4], "Error Code:      -1073741819");
  // The code address is only checked to be a nonzero signed decimal.
  long long code_address = value_after(lines[5], "Code Address:    ");
  EXPECT_NE(code_address, 0);
  EXPECT_EQ(lines[6], "Target Address:  16");
  EXPECT_EQ(lines[7],
            "Sourcecode line: Enable OnError lines support to get code line information.");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "Register content:");
  const char* names[] = {"RAX", "RBX", "RCX", "RDX", "RBP", "RSI", "RDI", "RSP", "R8",
                         "R9",  "R10", "R11", "R12", "R13", "R14", "R15", "RIP"};
  long long values[17];
  for (size_t i = 0; i < 17; ++i) {
    values[i] = value_after(lines[10 + i], std::string(names[i]) + " = ");
  }
  EXPECT_NE(values[7], 0) << "RSP";
  EXPECT_EQ(values[16], code_address) << "RIP is the code address";
}

struct ModeCase {
  const char* mode;
  const char* message;
  const char* code;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.mode;
}

class fault_report_child_modes : public testing::TestWithParam<ModeCase> {};

TEST_P(fault_report_child_modes, ReportsAndExitsWithZero) {
  const ModeCase& c = GetParam();
  ChildOutput out = run_child(c.mode);
  EXPECT_EQ(out.exit_code, 0);
  std::vector<std::string> lines = report_lines(out.stderr_bytes);
  // Without the target line, everything from the source line on moves up one: the register heading
  // is at 8 and RIP at 25.
  ASSERT_EQ(lines.size(), 26u) << out.stderr_bytes;  // no target line
  EXPECT_EQ(lines[0], "Error");
  EXPECT_EQ(lines[3], std::string("Error Message:   ") + c.message);
  EXPECT_EQ(lines[4], std::string("Error Code:      ") + c.code);
  long long code_address = value_after(lines[5], "Code Address:    ");
  // Only the prefix of the source line is checked.
  EXPECT_EQ(lines[6].rfind("Sourcecode line: ", 0), 0u);
  EXPECT_EQ(lines[8], "Register content:");
  EXPECT_EQ(value_after(lines[25], "RIP = "), code_address);
}

// The integer-divide message ends in a space, as fault_description gives it.
INSTANTIATE_TEST_SUITE_P(
    Faults, fault_report_child_modes,
    testing::Values(ModeCase{"int-divide", "Division by zero ", "-1073741676"},
                    ModeCase{"trap", "Illegal instruction", "-1073741795"},
                    ModeCase{"breakpoint", "Debugger breakpoint reached", "-2147483645"},
                    ModeCase{"stack-overflow", "Stack overflow", "-1073741571"}),
    [](const testing::TestParamInfo<ModeCase>& info) {
      // Test names come from the modes with - turned into _, since gtest parameter names take only
      // letters, digits and _.
      std::string name = info.param.mode;
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace qv::agent
