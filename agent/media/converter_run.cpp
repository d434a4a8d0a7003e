#include "agent/media/converter_run.h"

#include <thread>

#include "platform/process/process.h"
#include "platform/text/encoding.h"

namespace qv::agent {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPause = std::chrono::milliseconds(10);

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
  for (;;) {
    if (Clock::now() >= deadline || !converter.line_ready(milliseconds_until(deadline))) {
      // Out of time while waiting for a line.
      report.clear();
      break;
    }
    std::string line;
    if (!converter.read_line(line)) break;
    std::this_thread::sleep_for(kPause);
    if (!line.empty()) {
      report += text::from_ansi(line);
      report += u'\n';
      ++lines;
    }
    if (lines > 0 && !converter.output_available()) break;
  }
  converter.terminate();
  return report;
}

}  // namespace qv::agent
