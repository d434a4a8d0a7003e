// central [--agent-port N] [--versions-port N] [--database FILE]: the central server. Agents
// send their answers to the agent port (3003); the desktop program asks for known versions on
// the versions port (3001). Songs are kept in an SQLite database (in memory unless a file is
// given). The first line of output is the QUAVERLY_CONNECT_TO setting that sends the central
// host here; then one line per message and request. SIGINT or SIGTERM stop it.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "outside/central/central_server.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: central [--agent-port N] [--versions-port N] [--database FILE]\n");
  return 2;
}

bool read_port(const std::string& text, uint16_t& port) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t agent_port = 3003;
  uint16_t versions_port = 3001;
  std::string database = ":memory:";
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (flag == "--agent-port") {
      if (!read_port(value, agent_port)) return usage();
    } else if (flag == "--versions-port") {
      if (!read_port(value, versions_port)) return usage();
    } else if (flag == "--database") {
      database = value;
    } else {
      return usage();
    }
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  qv::central::SongStore store(database);
  if (!store.ok()) {
    std::fprintf(stderr, "central: cannot open %s: %s\n", database.c_str(), store.error().c_str());
    return 1;
  }
  std::mutex out;
  qv::central::CentralServer server(store, [&out](const std::string& line) {
    std::lock_guard lock(out);
    std::cout << line << std::endl;
  });
  if (!server.start(agent_port, versions_port)) {
    std::fprintf(stderr, "central: cannot listen on 127.0.0.1:%u and :%u\n", agent_port,
                 versions_port);
    return 1;
  }
  {
    std::lock_guard lock(out);
    std::cout << "QUAVERLY_CONNECT_TO=" << server.connect_to() << std::endl;
  }
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  server.stop();
  return 0;
}
