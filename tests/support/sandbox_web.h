// The sandbox web in the test's own process: the whole catalog of testworld/web/catalog.txt on a
// free port of 127.0.0.1, with the media cache every sandbox shares, and QUAVERLY_CONNECT_TO
// pointing there while it runs.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "testworld/web/server.h"

namespace qv::test {

// The project's catalog file, as the in-process sandboxes read it.
std::string sandbox_catalog_file();

// The sandbox's server for one catalog, on a free port of 127.0.0.1 in a thread of its own
// (its media building blocks made first), stopped when it goes.
class SandboxServer {
 public:
  // Starts serving (a failed start is reported as a test failure; ok() says it).
  explicit SandboxServer(const web::Catalog& catalog);
  ~SandboxServer();
  SandboxServer(const SandboxServer&) = delete;
  SandboxServer& operator=(const SandboxServer&) = delete;

  bool ok() const { return server_ != nullptr; }
  int port() const { return port_; }
  // "::127.0.0.1:PORT"
  std::string connect_to() const;

 private:
  std::unique_ptr<web::Server> server_;
  std::thread thread_;
  int port_ = -1;
};

class SandboxWeb {
 public:
  // Starts serving (a failed start is reported as a test failure; ok() says it).
  SandboxWeb();
  ~SandboxWeb();
  SandboxWeb(const SandboxWeb&) = delete;
  SandboxWeb& operator=(const SandboxWeb&) = delete;

  bool ok() const { return server_ && server_->ok(); }
  const web::Catalog& catalog() const { return catalog_; }
  // "::127.0.0.1:PORT"
  std::string connect_to() const;

 private:
  web::Catalog catalog_;
  std::unique_ptr<SandboxServer> server_;
};

}  // namespace qv::test
