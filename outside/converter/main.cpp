// converter -i ADDRESS: prints what the media at ADDRESS is (its "Duration: " line and a
// "Stream #" line per stream, in the style of ffprobe, which does the work) on standard output,
// all at once, and exits 0; exits 1 with nothing or ffprobe's complaint when the address gives
// no media, and 2 on a wrong command line.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "outside/converter/ffprobe_report.h"
#include "outside/converter/media_address.h"

namespace {

// A silent connection is given up after this long, well before the agent gives up on us.
constexpr int kIoTimeoutSeconds = 15;

bool write_all(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "-i") {
    std::fprintf(stderr, "usage: converter -i ADDRESS\n");
    return 2;
  }
  const std::string ffprobe = qv::converter::find_ffprobe();
  if (ffprobe.empty()) {
    std::fprintf(stderr, "converter: ffprobe not found\n");
    return 1;
  }
  const qv::converter::RoutedAddress address = qv::converter::route_media_address(argv[2]);
  const std::string output =
      qv::converter::run_ffprobe(ffprobe, address.url, address.host_header, kIoTimeoutSeconds);
  std::string report;
  bool has_duration = false;
  for (const std::string& line : qv::converter::report_lines(output)) {
    report += line + "\n";
    has_duration = has_duration || line.find("Duration: ") != std::string::npos;
  }
  // One write, so that whoever reads us sees the whole report at once.
  write_all(report);
  return has_duration ? 0 : 1;
}
