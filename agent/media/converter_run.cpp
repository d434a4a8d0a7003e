#include "agent/media/converter_run.h"

#include <thread>

#include "platform/process/process.h"
#include "platform/text/encoding.h"

namespace qv::agent {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPause = std::chrono::milliseconds(10);
// An inspector's report is a few lines of a few hundred bytes; past these it is not one.
constexpr size_t kLongestLine = 16 * 1024;
constexpr size_t kLongestReport = 64 * 1024;

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::u16string run_converter(std::u16string_view address, const ConverterProgram& program) {
  process::PipedProcess converter;
  const std::string argument = text::utf16_to_utf8(address);
  if (!converter.start(program.path, {"-i", argument}, {}, {.own_group = true})) return {};
  const Clock::time_point deadline = Clock::now() + program.time_limit;

  std::u16string report;
  int lines = 0;
  std::this_thread::sleep_for(kPause);
  size_t report_bytes = 0;
  for (;;) {
    if (Clock::now() >= deadline ||
        !converter.line_ready(milliseconds_until(deadline), kLongestLine)) {
      // Out of time while waiting for a line, or a line that is not an inspector's.
      report.clear();
      break;
    }
    std::string line;
    if (!converter.read_line(line)) break;
    // The converter gets 10 ms to write more before we look whether it has. The look's answer
    // is settled once more output or the output's end is there, so the wait ends then.
    const bool more = converter.output_available(static_cast<int>(kPause.count()));
    if (!line.empty()) {
      report_bytes += line.size() + 1;
      if (report_bytes > kLongestReport) {
        report.clear();
        break;
      }
      report += text::from_ansi(line);
      report += u'\n';
      ++lines;
    }
    if (lines > 0 && !more) break;
  }
  converter.terminate();
  return report;
}

}  // namespace qv::agent
