// sandbox-web [--port N] [--catalog FILE]: serves the fictional sites from a catalog until
// SIGINT or SIGTERM. The first line of output is the QUAVERLY_CONNECT_TO setting that routes
// every host here; then one line per request.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "outside/web/server.h"

namespace {

// The catalog beside the program, when no --catalog is given.
std::string default_catalog() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "catalog.txt";
  std::string dir(self, static_cast<std::size_t>(n));
  return dir.substr(0, dir.rfind('/') + 1) + "catalog.txt";
}

int usage() {
  std::fprintf(stderr, "usage: sandbox-web [--port N] [--catalog FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string catalog_path = default_catalog();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--port") {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535)
        return usage();
    } else if (arg == "--catalog") {
      catalog_path = value;
    } else {
      return usage();
    }
  }

  qv::web::Catalog catalog;
  std::string error;
  if (!qv::web::load_catalog(catalog_path, catalog, error)) {
    std::fprintf(stderr, "sandbox-web: %s\n", error.c_str());
    return 1;
  }

  // The signals are taken by sigwait below; every thread started from here inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up early must not end the server

  std::mutex out;
  qv::web::Server server(std::move(catalog), [&out](const std::string& line) {
    std::lock_guard<std::mutex> lock(out);
    std::cout << line << std::endl;
  });
  if (server.bind(port) < 0) {
    std::fprintf(stderr, "sandbox-web: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(out);
    std::cout << "QUAVERLY_CONNECT_TO=" << server.connect_to() << std::endl;
  }
  std::thread serving([&server] { server.run(); });
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  server.stop();
  serving.join();
  return 0;
}
