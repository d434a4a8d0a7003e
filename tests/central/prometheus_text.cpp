/*
 * Checks metrics text with the Python prometheus_client parser. parse_metrics writes the text to a
 * temporary file, then runs python3 with an embedded script on it. The script prints one "SAMPLE
 * name{labels} value" line per sample, or "REFUSED reason" and exits 1. The sample lines are
 * collected into a map keyed by the name-and-labels text. sample() then reads one value from that
 * map.
 */
#include "tests/central/prometheus_text.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/process/process.h"

namespace qv::central::test {
namespace {

// The script sorts each sample's labels by name, so a key does not depend on the order labels
// appear in the text; values are printed as floats.
constexpr const char* kReader = R"(
import sys
from prometheus_client.parser import text_string_to_metric_families
with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
try:
    for family in text_string_to_metric_families(text):
        for s in family.samples:
            labels = ",".join('%s="%s"' % (k, v) for k, v in sorted(s.labels.items()))
            print("SAMPLE %s{%s} %r" % (s.name, labels, float(s.value)))
except Exception as e:
    print("REFUSED %s" % e)
    sys.exit(1)
)";

}  // namespace

std::optional<Samples> parse_metrics(const std::string& text, std::string& error) {
  // mkstemp replaces the Xs and creates the file. Its descriptor is closed and the file is
  // rewritten in binary, so the bytes reach the parser unchanged.
  char path[] = "/tmp/central-metrics-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    error = "no temporary file";
    return std::nullopt;
  }
  ::close(fd);
  std::ofstream(path, std::ios::binary) << text;
  process::PipedProcess reader;
  Samples samples;
  std::string output;
  // Standard error is merged into the output, so a Python failure such as a missing module appears
  // in the error text.
  if (!reader.start("/usr/bin/python3", {"-c", kReader, path}, {}, {.merge_stderr = true})) {
    std::remove(path);
    error = "python3 cannot be started (install python3-prometheus-client)";
    return std::nullopt;
  }
  for (std::string line; reader.read_line(line);) {
    output += line + "\n";
    if (!line.starts_with("SAMPLE ")) continue;
    // Label values may hold spaces, so the value is taken after the last space. Worked example:
    // "SAMPLE x_total{result="a b"} 7.0" gives key x_total{result="a b"} and value 7.
    const size_t space = line.rfind(' ');
    samples[line.substr(7, space - 7)] = std::stod(line.substr(space + 1));
  }
  const int code = reader.wait();
  std::remove(path);
  // On a nonzero exit the whole output, including the REFUSED line, becomes the error.
  if (code != 0) {
    error = "the Prometheus parser refused the text: " + output;
    return std::nullopt;
  }
  return samples;
}

double sample(const Samples& samples, const std::string& name) {
  const auto found = samples.find(name);
  // A sample that is absent reads as 0.
  return found == samples.end() ? 0 : found->second;
}

}  // namespace qv::central::test
