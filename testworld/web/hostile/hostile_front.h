// The hostile sandbox web: a front on 127.0.0.1 that takes every request, asks the real sandbox
// web behind it for its answer where it needs one, and answers with the behaviour the host and
// address call for (behaviours.h). It writes its answers byte by byte itself, so that it can
// stall, trickle, lie about lengths and never end; every connection has its own thread and gets
// one answer, then is closed (when the behaviour ends at all).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "testworld/web/hostile/local_targets.h"

namespace qv::web::hostile {

class HostileFront {
 public:
  // real_port: where the real sandbox web listens on 127.0.0.1. log receives one line per
  // request ("GET www.lunbi.example /videos/lt01v1lu/ trickle"); may be empty. canary: where
  // the local targets' redirects and playlists point.
  HostileFront(int real_port, std::function<void(const std::string&)> log, CanaryPlace canary = {});
  ~HostileFront();
  HostileFront(const HostileFront&) = delete;
  HostileFront& operator=(const HostileFront&) = delete;

  // Binds 127.0.0.1:port (0 = a free port); the bound port, or -1.
  int bind(int port);
  // Accepts connections until stop(); call after bind().
  void run();
  // Thread-safe: run() returns soon after, and every connection still open is closed (the
  // endless answers end there).
  void stop();

  // The QUAVERLY_CONNECT_TO value that sends every host here.
  std::string connect_to() const;

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void serve(Connection& connection);
  void reap(bool all);

  const int real_port_;
  const CanaryPlace canary_;
  std::function<void(const std::string&)> log_;
  std::mutex log_mutex_;
  int listen_fd_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace qv::web::hostile
