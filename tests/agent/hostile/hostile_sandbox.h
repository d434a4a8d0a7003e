// The hostile sandbox web in the test's own process: the real sandbox (the project's catalog
// and the hostile songs, with the media cache every sandbox shares) behind the hostile front,
// both on free ports of 127.0.0.1, its canary (a server on 127.0.0.1 and a file in a folder of
// its own), and QUAVERLY_CONNECT_TO pointing at the front while it runs.
#pragma once

#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "testworld/web/hostile/canary.h"
#include "testworld/web/hostile/hostile_front.h"
#include "testworld/web/server.h"
#include "tests/support/sandbox_web.h"

namespace qv::test {

class HostileSandbox {
 public:
  // Starts serving (a failed start is reported as a test failure; ok() says it). own_address:
  // an address of this machine that is not a loop-back one, where the canary listens too (in a
  // network of the test's own).
  explicit HostileSandbox(const std::string& own_address = {});
  ~HostileSandbox();
  HostileSandbox(const HostileSandbox&) = delete;
  HostileSandbox& operator=(const HostileSandbox&) = delete;

  bool ok() const { return front_ != nullptr; }
  const web::Catalog& catalog() const { return catalog_; }
  const web::hostile::Canary& canary() const { return canary_; }
  // The front's log so far: one line per request ("GET host target behaviour").
  std::vector<std::string> requests() const;
  // The front's port and its "::127.0.0.1:PORT".
  int port() const { return port_; }
  std::string connect_to() const;

 private:
  std::string canary_folder_;
  web::hostile::Canary canary_;
  web::Catalog catalog_;
  mutable std::mutex requests_mutex_;
  std::vector<std::string> requests_;
  std::unique_ptr<SandboxServer> real_;
  std::unique_ptr<web::hostile::HostileFront> front_;
  std::thread front_thread_;
  int port_ = -1;
};

}  // namespace qv::test
