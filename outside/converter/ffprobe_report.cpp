/*
 * Runs ffprobe under a protocol whitelist, a proxy and an I/O timeout, then reduces its mixed
 * output to the lines that describe length and streams. report_lines picks those lines and
 * one_line joins them into the single report line. refused_a_protocol spots the whitelist refusal,
 * and find_ffprobe locates the program through the environment or PATH.
 */
#include "outside/converter/ffprobe_report.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/process/process.h"

namespace qv::converter {
namespace {

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

// Splits at '\n' and strips a trailing '\r', so CRLF output works; a last line with no newline is
// still handled.
std::vector<std::string> report_lines(std::string_view ffprobe_output) {
  std::vector<std::string> lines;
  std::string last;
  while (!ffprobe_output.empty()) {
    const size_t end = ffprobe_output.find('\n');
    std::string_view line = ffprobe_output.substr(0, end);
    ffprobe_output.remove_prefix(end == std::string_view::npos ? ffprobe_output.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines never become last, so trailing blank lines cannot hide ffprobe's complaint.
    if (is_blank(line)) continue;
    last = line;
    // "Stream #0:0: Audio: mp3" and "Stream #0:1: Video: vp6f" are kept; "Stream #0:1: Video:
    // h264" is dropped.
    const bool stream = line.find("Stream #") != std::string_view::npos;
    if (line.find("Duration: ") != std::string_view::npos ||
        (stream && line.find(" Audio: ") != std::string_view::npos) ||
        (stream && line.find(": Video: vp6") != std::string_view::npos)) {
      lines.emplace_back(line);
    }
  }
  if (lines.empty() && !last.empty()) lines.push_back(last);
  return lines;
}

std::string one_line(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    // The separator goes only between lines, so an empty list gives "".
    if (!joined.empty()) joined += "  ";
    joined += line;
  }
  return joined;
}

std::string run_ffprobe(const std::string& ffprobe, const std::string& url,
                        const std::string& proxy, int io_timeout_seconds) {
  const std::vector<std::string> args = {"-hide_banner",
                                         "-protocol_whitelist",
                                         std::string(kProtocolWhitelist),
                                         "-rw_timeout",
                                         std::to_string(io_timeout_seconds * 1000000LL),
                                         "-http_proxy",
                                         proxy,
                                         "-i",
                                         url};
  // Also what ffprobe opens on its own (a playlist's segments) takes the proxy: from the
  // environment, with no host left out of it.
  const process::Environment environment = {"http_proxy=" + proxy, "no_proxy=", "NO_PROXY="};
  process::PipedProcess probe;
  // Merging stderr captures ffprobe's diagnostics, which is where its report lines appear.
  if (!probe.start(ffprobe, args, environment, {.merge_stderr = true})) return {};
  std::string output;
  // The lines are rejoined with "\n" so report_lines can split them again.
  for (std::string line; probe.read_line(line);) output += line + "\n";
  // The process is reaped only after its output is drained; the output is returned whatever
  // ffprobe's exit status.
  probe.wait();
  return output;
}

bool refused_a_protocol(std::string_view ffprobe_output) {
  // Matches the text of ffprobe's own refusal message.
  return ffprobe_output.find("not on whitelist") != std::string_view::npos;
}

std::string find_ffprobe() {
  if (const char* chosen = std::getenv("QUAVERLY_FFPROBE"); chosen && *chosen) return chosen;
  const char* path = std::getenv("PATH");
  // Used only when PATH is unset.
  std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!folders.empty()) {
    const size_t end = folders.find(':');
    std::string folder(folders.substr(0, end));
    folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
    // An empty PATH entry stands for the current directory, as it does for the shell.
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/ffprobe";
    // The first executable match wins, in PATH order.
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace qv::converter
