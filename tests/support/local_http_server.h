// An HTTP server on 127.0.0.1 for tests: routes are added before start(), it listens on a free
// port and stops when destroyed; HTTP reaches it through a routed name.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

#include "tests/support/loopback_name.h"

namespace qv::test {

class LocalHttpServer {
 public:
  LocalHttpServer() = default;
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  httplib::Server& routes() { return server_; }
  // Listens on a free port of 127.0.0.1 and returns it once the server accepts connections;
  // routes the name base_url gives (see loopback_name.h).
  int start();
  int port() const { return port_; }
  // "http://loopback.test.example:PORT": a name the host map routes to the server (see
  // loopback_name.h).
  std::string base_url() const { return loopback_base(port_); }
  std::u16string base_url16() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qv::test
