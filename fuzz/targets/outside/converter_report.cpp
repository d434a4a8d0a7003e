// The converter's reading of ffprobe's output for a media address (whatever ffprobe says about
// hostile media): the Duration, audio and VP6 video lines, or its last complaint, run together
// into the one report line; and whether ffprobe said it was refused a protocol.
#include "fuzz/support/fuzz_input.h"
#include "outside/converter/ffprobe_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = qv::fuzz::bytes_of(data, size);
  const std::vector<std::string> lines = qv::converter::report_lines(bytes);
  const std::string line = qv::converter::one_line(lines);
  QV_FUZZ_CHECK(line.find('\n') == std::string::npos);
  qv::converter::refused_a_protocol(bytes);
  return 0;
}
