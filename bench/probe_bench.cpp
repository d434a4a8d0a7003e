// The agent's media probe of one address next to a bare ffprobe run on the same address.
// probe_bench RUNS ADDRESS, run from the ready-to-run tree (the probe starts plugins/converter).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/media/media_probe.h"
#include "outside/converter/ffprobe_report.h"
#include "platform/address/outside_address.h"
#include "platform/hostmap/hostmap.h"
#include "platform/process/process.h"
#include "platform/text/encoding.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy, then takes the middle value for an odd count or the mean of the two middle
// values for an even one: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Calls fn once and returns the elapsed steady-clock time in milliseconds.
template <typename Fn>
double time_ms(Fn fn) {
  const Clock::time_point start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ffprobe alone on the address, sent where the host map routes its host (with the original
// Host header): what the converter's report costs at the least.
std::string bare_ffprobe(const std::string& ffprobe, const std::string& address) {
  std::vector<std::string> args = {"-hide_banner"};
  std::string url = address;
  // Only a parsed plain-http address is rerouted; https or unparsable addresses reach ffprobe
  // unchanged.
  const auto web = qv::address::parse_web_address(address);
  if (web && !web->https) {
    const qv::hostmap::Endpoint target = qv::hostmap::route(web->host, web->port);
    const size_t path = address.find('/', address.find("//") + 2);
    url = "http://" + target.host + ":" + std::to_string(target.port) +
          (path == std::string::npos ? "/" : address.substr(path));
    // The Host header carries the original host and port, so the routed endpoint still sees the
    // address as it was asked for.
    args.insert(args.end(),
                {"-headers", "Host: " + web->host + ":" + std::to_string(web->port) + "\r\n"});
  }
  args.insert(args.end(), {"-i", url});
  qv::process::PipedProcess probe;
  // Merging stderr is needed because ffprobe writes its stream report there; a failed start
  // returns empty output, which main reports as no media.
  if (!probe.start(ffprobe, args, {}, {.merge_stderr = true})) return {};
  std::string output;
  for (std::string line; probe.read_line(line);) output += line + "\n";
  probe.wait();
  return output;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: probe_bench RUNS ADDRESS\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::string address = argv[2];
  const std::string ffprobe = qv::converter::find_ffprobe();
  std::vector<double> bare, probe;
  // Each run times the bare ffprobe first and the agent probe second, so both series see the same
  // spells of machine load.
  for (int i = 0; i < runs; ++i) {
    std::string output;
    bare.push_back(time_ms([&] { output = bare_ffprobe(ffprobe, address); }));
    // The presence of "Duration: " is the test that ffprobe found media; one failed run ends the
    // bench with status 1.
    if (output.find("Duration: ") == std::string::npos) {
      std::fprintf(stderr, "ffprobe found no media at %s\n", address.c_str());
      return 1;
    }
    std::u16string description;
    qv::agent::ProbeFigures figures;
    probe.push_back(time_ms([&] {
      description = qv::agent::probe_media(qv::text::utf8_to_utf16(address), u"", figures);
    }));
    if (description.empty()) {
      std::fprintf(stderr, "the probe found no usable media at %s\n", address.c_str());
      return 1;
    }
  }
  const double bare_median = median(bare), probe_median = median(probe);
  // A ratio above 1 means the agent probe is slower: medians of 110 ms and 100 ms give 1.10, which
  // still meets the goal.
  const double ratio = probe_median / bare_median;
  std::printf("bare ffprobe over %d runs: median %.1f ms\n", runs, bare_median);
  std::printf("agent probe (converter + reading) over %d runs: median %.1f ms\n", runs, probe_median);
  std::printf("ratio %.2f; goal: within 1.1x of bare ffprobe -> %s\n", ratio,
              ratio <= 1.1 ? "met" : "NOT met");
  return 0;
}
