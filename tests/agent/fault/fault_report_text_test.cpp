// The report text for made-up faults.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "agent/fault_report.h"

namespace qv::agent {
namespace {

using fault::FaultInfo;

// Sets RIP to the code address; the other registers keep FaultInfo's defaults, which the
// whole-text cases expect to print as 0.
FaultInfo make(uint32_t code, uint64_t code_address, bool has_target, uint64_t target) {
  FaultInfo info;
  info.code = code;
  info.code_address = code_address;
  info.has_target = has_target;
  info.target_address = target;
  info.registers.rip = code_address;
  return info;
}

// Formats into a buffer of full capacity and keeps only the n bytes the formatter reports writing.
std::string format(const FaultInfo& info) {
  char buffer[kFaultReportCapacity];
  size_t n = format_fault_report(info, buffer, sizeof buffer);
  return std::string(buffer, n);
}

// Registers all 0 but RIP, which holds the code address.
std::string zero_registers_then_rip(const char* rip) {
  return std::string(
             "RAX = 0\rRBX = 0\rRCX = 0\rRDX = 0\rRBP = 0\rRSI = 0\rRDI = 0\rRSP = 0\r"
             "R8 = 0\rR9 = 0\rR10 = 0\rR11 = 0\rR12 = 0\rR13 = 0\rR14 = 0\rR15 = 0\r") +
         "RIP = " + rip + "\r";
}

constexpr char kSourceLine[] =
    "Sourcecode line: Enable OnError lines support to get code line information.\r";

TEST(fault_report_text, InvalidAccessWithEveryRegister) {
  // The code and addresses print as signed decimals: 0xC0000005 shows as -1073741819 (signed
  // 32-bit) and 0x401000 as 4198400.
  FaultInfo info = make(0xC0000005, 0x401000, true, 16);
  fault::Registers& r = info.registers;
  r.rax = 0;
  r.rbx = 1;
  // Registers print as signed 64-bit values: UINT64_MAX shows as -1, and bit 63 alone as
  // -9223372036854775808.
  r.rcx = UINT64_MAX;
  r.rdx = uint64_t{1} << 63;
  r.rbp = INT64_MAX;
  r.rsi = 123456789;
  r.rdi = 10;
  r.rsp = 0x7fffffffe000;
  r.r8 = 8;
  r.r9 = 9;
  r.r10 = 100;
  r.r11 = 11;
  r.r12 = 12;
  r.r13 = 13;
  r.r14 = 14;
  r.r15 = 15;
  // Lines end in CR alone. format_fault_report's text starts at the heading; the Error line the
  // child test sees on standard error is not part of it.
  EXPECT_EQ(format(info),
            "A program error was detected:\r"
            "\r"
            "Error Message:   Invalid memory access\r"
            "Error Code:      -1073741819\r"
            "Code Address:    4198400\r"
            "Target Address:  16\r"
            "Sourcecode line: Enable OnError lines support to get code line information.\r"
            "\r"
            "Register content:\r"
            "RAX = 0\r"
            "RBX = 1\r"
            "RCX = -1\r"
            "RDX = -9223372036854775808\r"
            "RBP = 9223372036854775807\r"
            "RSI = 123456789\r"
            "RDI = 10\r"
            "RSP = 140737488347136\r"
            "R8 = 8\r"
            "R9 = 9\r"
            "R10 = 100\r"
            "R11 = 11\r"
            "R12 = 12\r"
            "R13 = 13\r"
            "R14 = 14\r"
            "R15 = 15\r"
            "RIP = 4198400\r");
}

struct TextCase {
  const char* name;
  FaultInfo info;
  std::string head;  // the lines up to the source line
  const char* rip;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class fault_report_whole : public testing::TestWithParam<TextCase> {};

TEST_P(fault_report_whole, IsExactlyTheText) {
  const TextCase& c = GetParam();
  // Every case shares the heading, the source line, the blank line before the register heading and
  // the zero registers; only the head lines and RIP differ.
  EXPECT_EQ(format(c.info), "A program error was detected:\r\r" + c.head + kSourceLine +
                                "\rRegister content:\r" + zero_registers_then_rip(c.rip));
}

// The cases show that a high address prints negative (0xFFFFFFFF80000000 as -2147483648) and that
// a code with no description prints its own number with Unknown error code.
INSTANTIATE_TEST_SUITE_P(
    Cases, fault_report_whole,
    testing::Values(
        // A target address of 0 is still shown for an invalid access.
        TextCase{"null_target", make(0xC0000005, 1, true, 0),
                 "Error Message:   Invalid memory access\r"
                 "Error Code:      -1073741819\r"
                 "Code Address:    1\r"
                 "Target Address:  0\r",
                 "1"},
        // No target line for other codes, even with has_target set.
        TextCase{"stack_overflow_high_address", make(0xC00000FD, 0xFFFFFFFF80000000, true, 99),
                 "Error Message:   Stack overflow\r"
                 "Error Code:      -1073741571\r"
                 "Code Address:    -2147483648\r",
                 "-2147483648"},
        TextCase{"int_divide_trailing_space", make(0xC0000094, 4096, false, 0),
                 "Error Message:   Division by zero \r"
                 "Error Code:      -1073741676\r"
                 "Code Address:    4096\r",
                 "4096"},
        TextCase{"breakpoint_positive_code", make(0x80000003, 4096, false, 0),
                 "Error Message:   Debugger breakpoint reached\r"
                 "Error Code:      -2147483645\r"
                 "Code Address:    4096\r",
                 "4096"},
        TextCase{"unknown_positive_code", make(0x12345678, 0, false, 0),
                 "Error Message:   Unknown error code\r"
                 "Error Code:      305419896\r"
                 "Code Address:    0\r",
                 "0"},
        TextCase{"unknown_zero_code", make(0, 0, false, 0),
                 "Error Message:   Unknown error code\r"
                 "Error Code:      0\r"
                 "Code Address:    0\r",
                 "0"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct DescriptionCase {
  uint32_t code;
  const char* text;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) {
  *os << std::hex << "0x" << c.code;
}

class fault_report_description : public testing::TestWithParam<DescriptionCase> {};

TEST_P(fault_report_description, ShowsInTheMessageLine) {
  const DescriptionCase& c = GetParam();
  // The description must equal fault_description's text for the code.
  EXPECT_STREQ(fault_description(c.code), c.text);
  std::string line = std::string("\rError Message:   ") + c.text + "\rError Code:";
  // The searched text runs from the \r before the label to Error Code:, so the description must
  // fill the whole message line, trailing space included.
  EXPECT_NE(format(make(c.code, 0, false, 0)).find(line), std::string::npos);
}

// Codes outside the known set, such as 0xC0000001 and 0xE06D7363, fall back to Unknown error code.
INSTANTIATE_TEST_SUITE_P(
    Codes, fault_report_description,
    testing::Values(DescriptionCase{0xC0000005, "Invalid memory access"},
                    DescriptionCase{0xC000008C, "Array bounds exceeded"},
                    DescriptionCase{0x80000003, "Debugger breakpoint reached"},
                    DescriptionCase{0x80000002, "Misaligned data access"},
                    DescriptionCase{0xC000008D, "Denormal floating-point operand"},
                    DescriptionCase{0xC000008E, "Division by zero (floating-point)"},
                    DescriptionCase{0xC000008F, "Inexact floating-point result"},
                    DescriptionCase{0xC0000090, "Invalid floating-point operation"},
                    DescriptionCase{0xC0000091, "Floating-point overflow (exponent to great)"},
                    DescriptionCase{0xC0000092, "Floating-point stack overflow or underflow"},
                    DescriptionCase{0xC0000093, "Floating-point underflow (exponent too small)"},
                    DescriptionCase{0xC000001D, "Illegal instruction"},
                    DescriptionCase{0xC0000006, "Memory page error"},
                    DescriptionCase{0xC0000094, "Division by zero "},
                    DescriptionCase{0xC0000095, "Integer overflow"},
                    DescriptionCase{0xC0000026, "Exception handler returned unknown value"},
                    DescriptionCase{
                        0xC0000025,
                        "Exception handler tried to continue after non-continuable exception"},
                    DescriptionCase{0xC0000096, "Privileged instruction"},
                    DescriptionCase{0x80000004, "Single step trap"},
                    DescriptionCase{0xC00000FD, "Stack overflow"},
                    DescriptionCase{0xC0000001, "Unknown error code"},
                    DescriptionCase{0xE06D7363, "Unknown error code"}));

TEST(fault_report_text, StopsAtTheCapacity) {
  FaultInfo info = make(0xC0000005, 0x401000, true, 16);
  std::string whole = format(info);
  // Capacities range from 0 to the exact length. The formatter must write exactly capacity bytes,
  // each matching the whole text's prefix, and never touch the byte at capacity, which the # fill
  // exposes.
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{40}, whole.size() - 1, whole.size()}) {
    char buffer[kFaultReportCapacity];
    std::memset(buffer, '#', sizeof buffer);
    size_t n = format_fault_report(info, buffer, capacity);
    EXPECT_EQ(n, capacity);
    EXPECT_EQ(std::string(buffer, n), whole.substr(0, n));
    // Reading buffer[n] at n = whole.size() relies on the whole report being shorter than
    // kFaultReportCapacity, which LongestReportsFit checks.
    EXPECT_EQ(buffer[n], '#') << "wrote past the capacity " << capacity;
  }
}

TEST(fault_report_text, LongestReportsFit) {
  // The longest numbers, with the longest description or with the target line.
  FaultInfo info = make(0xC0000025, uint64_t{1} << 63, true, uint64_t{1} << 63);
  // Bit 63 alone gives the longest signed decimal, 20 characters with the minus sign.
  // kRegisterOrder's member pointers set every register to it.
  for (const fault::NamedRegister& r : fault::kRegisterOrder) info.registers.*r.value = 1ull << 63;
  EXPECT_LT(format(info).size(), kFaultReportCapacity);
  // 0xC0000025 has the longest description but prints no target line, while 0xC0000005 adds the
  // target line with a shorter text, so both must fit.
  info.code = 0xC0000005;
  EXPECT_LT(format(info).size(), kFaultReportCapacity);
}

}  // namespace
}  // namespace qv::agent
