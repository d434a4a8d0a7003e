// central [FLAGS]: the central server (central --help lists the flags and bounds).
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "central/command_line.h"
#include "central/log_writer.h"

int main(int argc, char** argv) {
  std::string error;
  const auto settings =
      qv::central::read_command_line(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!settings) {
    std::fprintf(stderr, "central: %s (central --help lists the flags)\n", error.c_str());
    return 2;
  }
  if (settings->help) {
    std::fputs(qv::central::usage_text().c_str(), stdout);
    return 0;
  }
  // Few malloc arenas: the worker threads' memory stays within the server's bound.
  mallopt(M_ARENA_MAX, 2);
  // A reader's room for a large message is mapped on its own and goes back to the system when
  // it is given back (a fixed threshold: it does not rise after the first such block).
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Both ports' connections need descriptors: as many as the system lets this process have.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);

  qv::central::SongStore store(settings->store);
  if (!store.ok()) {
    std::fprintf(stderr, "central: cannot open the database (%s): %s\n", store.describe().c_str(),
                 store.error().c_str());
    return 1;
  }
  qv::central::LogWriter log(stdout);
  qv::central::CentralServer server(
      store, [&log](const std::string& line) { log.line(line); }, settings->server);
  if (!server.start(settings->agent_port, settings->versions_port)) {
    std::fprintf(stderr, "central: cannot listen: %s\n", server.error().c_str());
    return 1;
  }
  log.now("QUAVERLY_CONNECT_TO=" + server.connect_to());
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  // What was read is stored and answered first; store work that outlasts the stop's time is
  // left to end with the process.
  const qv::central::StopSummary stopped = server.stop(/*abandon_late_work=*/true);
  if (!stopped.work_finished) {
    log.flush();
    _exit(0);
  }
  return 0;
}
