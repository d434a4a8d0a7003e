// converter -i ADDRESS: prints what the media at ADDRESS is (ffprobe's "Duration: " line and its
// audio stream lines, with a VP6 video's stream line, run together into one line: whoever reads
// the report pauses after every line it reads) on standard output, all at once, and exits 0;
// exits 1 with nothing or ffprobe's complaint when the address gives no media, and 2 on a wrong
// command line.
//
// Only http and https addresses of hosts outside this machine (every address of its interfaces)
// and its private networks are looked at (a host QUAVERLY_CONNECT_TO routes goes where it says).
// Anything else, and an address whose media, playlist or redirects lead to a local file, another
// protocol or a local or private host, ends with no report at all and exit code 1.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "outside/converter/ffprobe_report.h"
#include "outside/converter/media_address.h"
#include "outside/converter/probe_proxy.h"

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
    std::fprintf(stderr,
                 "usage: converter -i ADDRESS\n"
                 "ADDRESS: an http or https address of a host that is not local or private.\n"
                 "ffprobe's requests go through a proxy on 127.0.0.1 that serves this user's own\n"
                 "processes alone: at most %zu connections at once, heads of at most %zu bytes,\n"
                 "%d s without a byte ends a connection.\n",
                 qv::converter::ProbeProxy::kMostConnections,
                 qv::converter::ProbeProxy::kLargestHead, kIoTimeoutSeconds);
    return 2;
  }
  const std::string address = argv[2];
  const std::optional<qv::converter::ProbeTarget> target = qv::converter::probe_target(address);
  if (!target) return 1;
  const std::string ffprobe = qv::converter::find_ffprobe();
  if (ffprobe.empty()) {
    std::fprintf(stderr, "converter: ffprobe not found\n");
    return 1;
  }
  qv::converter::ProbeProxy proxy(kIoTimeoutSeconds * 1000);
  proxy.remember(target->host, target->port, target->destination);
  if (!proxy.start()) {
    std::fprintf(stderr, "converter: no proxy for ffprobe\n");
    return 1;
  }
  // ffprobe asks the proxy for an https address as plain http; the proxy speaks TLS.
  std::string url = address;
  qv::converter::Origin origin;
  if (const auto plain = qv::converter::plain_address(address, &origin)) {
    url = *plain;
    proxy.add_tls_origin(origin);
  }
  const std::string output =
      qv::converter::run_ffprobe(ffprobe, url, proxy.address(), kIoTimeoutSeconds);
  proxy.stop();
  if (proxy.refused() || qv::converter::refused_a_protocol(output)) return 1;
  const std::string report = qv::converter::one_line(qv::converter::report_lines(output));
  const bool has_duration = report.find("Duration: ") != std::string::npos;
  // One write, so that whoever reads us sees the whole report at once.
  if (!report.empty()) write_all(report + "\n");
  return has_duration ? 0 : 1;
}
