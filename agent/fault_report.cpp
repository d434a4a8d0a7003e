/*
 * Builds the text report of a platform fault and writes it out when one happens.
 * install_fault_report hands report_and_exit to the fault hook. On a fault, the report is
 * formatted through Writer into a fixed stack buffer, which drops anything past its capacity. A
 * second buffer adds the "Error" title and a line feed after each carriage return, and the whole
 * is written to standard error before the process ends with _exit(0).
 */
#include "agent/fault_report.h"

#include <unistd.h>

#include <cerrno>

namespace qv::agent {
namespace {

struct Description {
  uint32_t code;
  const char* text;
};

constexpr Description kDescriptions[] = {
    {fault::kAccessViolation, "Invalid memory access"},
    {fault::kArrayBoundsExceeded, "Array bounds exceeded"},
    {fault::kBreakpoint, "Debugger breakpoint reached"},
    {fault::kDatatypeMisalignment, "Misaligned data access"},
    {fault::kFloatDenormalOperand, "Denormal floating-point operand"},
    {fault::kFloatDivideByZero, "Division by zero (floating-point)"},
    {fault::kFloatInexactResult, "Inexact floating-point result"},
    {fault::kFloatInvalidOperation, "Invalid floating-point operation"},
    {fault::kFloatOverflow, "Floating-point overflow (exponent to great)"},
    {fault::kFloatStackCheck, "Floating-point stack overflow or underflow"},
    {fault::kFloatUnderflow, "Floating-point underflow (exponent too small)"},
    {fault::kIllegalInstruction, "Illegal instruction"},
    {fault::kInPageError, "Memory page error"},
    {fault::kIntDivideByZero, "Division by zero "},
    {fault::kIntOverflow, "Integer overflow"},
    {fault::kInvalidDisposition, "Exception handler returned unknown value"},
    {fault::kNoncontinuableException,
     "Exception handler tried to continue after non-continuable exception"},
    {fault::kPrivilegedInstruction, "Privileged instruction"},
    {fault::kSingleStep, "Single step trap"},
    {fault::kStackOverflow, "Stack overflow"},
};

// Appends to a fixed buffer; whatever does not fit is dropped.
class Writer {
 public:
  Writer(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void text(const char* s) {
    while (*s) put(*s++);
  }

  // Signed decimal, as the Windows build printed its 32- and 64-bit values.
  void decimal(int64_t value) {
    // Negation is done in unsigned arithmetic, so the most negative int64 has no overflow: for -5
    // the magnitude becomes ~(2^64 - 5) + 1 = 5.
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
      put('-');
      magnitude = ~magnitude + 1;
    }
    // Twenty digits hold the largest uint64 value.
    char digits[20];
    int n = 0;
    // A do-while so that zero still prints one digit, "0".
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (n > 0) put(digits[--n]);
  }

  void end_line() { put('\r'); }

  size_t size() const { return size_; }

 private:
  void put(char c) {
    // Characters past capacity are dropped, which keeps every write inside the caller's buffer.
    if (size_ < capacity_) out_[size_++] = c;
  }

  char* out_;
  size_t capacity_;
  size_t size_ = 0;
};

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    // A write cut short by a signal is retried; any other error or a zero-length write abandons
    // the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void report_and_exit(const fault::FaultInfo& info) {
  char text[kFaultReportCapacity];
  size_t size = format_fault_report(info, text, sizeof text);

  // The console needs a line feed after each carriage return to start a new line.
  char console[sizeof "Error\r\n" + 2 * kFaultReportCapacity];
  size_t n = 0;
  for (const char* s = "Error\r\n"; *s; ++s) console[n++] = *s;
  for (size_t i = 0; i < size; ++i) {
    console[n++] = text[i];
    if (text[i] == '\r') console[n++] = '\n';
  }
  write_all(STDERR_FILENO, console, n);
  // _exit ends at once, without atexit handlers or flushing stdio buffers.
  _exit(0);
}

}  // namespace

const char* fault_description(uint32_t code) noexcept {
  for (const Description& d : kDescriptions) {
    if (d.code == code) return d.text;
  }
  return "Unknown error code";
}

size_t format_fault_report(const fault::FaultInfo& info, char* out, size_t capacity) noexcept {
  Writer w(out, capacity);
  w.text("A program error was detected:");
  w.end_line();
  w.end_line();
  w.text("Error Message:   ");
  w.text(fault_description(info.code));
  w.end_line();
  w.text("Error Code:      ");
  // Cast to int32_t, so a code with the high bit set prints negative; 0x80000000 prints as
  // -2147483648.
  w.decimal(static_cast<int32_t>(info.code));
  w.end_line();
  w.text("Code Address:    ");
  w.decimal(static_cast<int64_t>(info.code_address));
  w.end_line();
  // The target address is reported only for access violations.
  if (info.code == fault::kAccessViolation) {
    w.text("Target Address:  ");
    w.decimal(static_cast<int64_t>(info.target_address));
    w.end_line();
  }
  // No source positions are recorded in this build.
  w.text("Sourcecode line: Enable OnError lines support to get code line information.");
  w.end_line();
  w.end_line();
  w.text("Register content:");
  w.end_line();
  for (const fault::NamedRegister& r : fault::kRegisterOrder) {
    w.text(r.name);
    w.text(" = ");
    // Each entry names a register and points to its member in info.registers; they print in
    // kRegisterOrder order.
    w.decimal(static_cast<int64_t>(info.registers.*r.value));
    w.end_line();
  }
  return w.size();
}

bool install_fault_report() {
  return fault::install(&report_and_exit);
}

}  // namespace qv::agent
