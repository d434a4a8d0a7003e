// ask-trawlex JOB TEXT [TRAWLEX]: runs trawlex for one job with its link 1 to a listener of
// ours, as a starter does, and prints what it answers once it has closed the link.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "agent/media/media_probe.h"
#include "testworld/ask_trawlex/answer_format.h"
#include "platform/net/tcp_server.h"
#include "platform/process/process.h"
#include "platform/text/encoding.h"

// Exits with 2 on wrong usage and 1 when listening, starting or connecting fails. Otherwise it
// exits with 0, even if nothing was received.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ask-trawlex JOB TEXT [PATH-TO-TRAWLEX]\n");
    return 2;
  }
  // Without a third argument, trawlex is looked for beside this program's own executable, found
  // through /proc/self/exe.
  const std::string trawlex =
      argc > 3 ? argv[3]
               : (std::filesystem::canonical("/proc/self/exe").parent_path() / "trawlex").string();
  qv::net::TcpServer server;
  // Port 0 lets the system choose a free port, which is then passed to trawlex as its eighth
  // argument.
  if (!server.listen("127.0.0.1", 0)) {
    std::fprintf(stderr, "ask-trawlex: cannot listen: %s\n", server.error().c_str());
    return 1;
  }
  const auto started = qv::process::start_detached(
      trawlex, {argv[1], argv[2], "0", "1", "0", "0", "1", std::to_string(server.port()), "0", "0"});
  if (!started) {
    std::fprintf(stderr, "ask-trawlex: cannot start %s\n", trawlex.c_str());
    return 1;
  }
  std::string bytes;
  bool connected = false;
  // The wait is given up after 60 seconds without a disconnect, polling in 100 ms steps. Whatever
  // arrived by then is still described if a connection was made.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const qv::net::ServerEvent event = server.next_event(100);
    if (event.kind == qv::net::ServerEventKind::connect) connected = true;
    if (event.kind == qv::net::ServerEventKind::refused) {
      std::fprintf(stderr, "ask-trawlex: closed a connection of %s\n",
                   event.too_many ? "too many" : qv::net::describe(event.owner).c_str());
    }
    if (event.kind == qv::net::ServerEventKind::data) {
      char buffer[65536];
      // Each data event appends as many bytes as receive reports, read through one 64 KiB buffer.
      bytes.append(buffer, server.receive(event.client, buffer, sizeof buffer));
    }
    // The first disconnect ends the wait, so the answers are printed only after the link closes.
    if (event.kind == qv::net::ServerEventKind::disconnect) break;
  }
  if (!connected) {
    std::fprintf(stderr, "ask-trawlex: trawlex never connected\n");
    return 1;
  }
  // The top result's media, measured as the agent measures it (plugins/converter of the
  // current folder).
  const auto note = [](std::string_view media) -> std::string {
    qv::agent::ProbeFigures figures;
    // When probe_media gives back an empty result, the note stays empty and no measured line is
    // printed.
    if (qv::agent::probe_media(qv::text::utf8_to_utf16(media), u"", figures).empty()) return {};
    std::string said = qv::starter::minutes(figures.duration);
    // A negative bitrate leaves the audio part out, so only the length is shown.
    if (figures.audio_bitrate >= 0) {
      said += ", audio " + std::to_string(figures.audio_bitrate) + " kb/s " +
              (figures.non_stereo == 0 ? "stereo" : "mono");
    }
    return said;
  };
  std::fputs(qv::starter::describe_answers(bytes, note).c_str(), stdout);
  return 0;
}
