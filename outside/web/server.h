// The sandbox web server: one HTTP listener that answers for every built-in host, picking the
// site by the Host header.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

#include "outside/web/catalog.h"

namespace qv::web {

class Server {
 public:
  // log receives one line per request ("GET www.tarvik.example /news.php 200"); may be empty.
  Server(Catalog catalog, std::function<void(const std::string&)> log);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1:port (0 = a free port); the bound port, or -1.
  int bind(int port);
  // Serves until stop(); call after bind().
  void run();
  // Thread-safe; run() returns soon after.
  void stop();
  bool running() const { return http_.is_running(); }

  // The QUAVERLY_CONNECT_TO value that sends every host to this server.
  std::string connect_to() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  Catalog catalog_;
  std::function<void(const std::string&)> log_;
  httplib::Server http_;
  int port_ = -1;
};

// The Host header's name without a port, lower-cased.
std::string host_name(const httplib::Request& req);

}  // namespace qv::web
