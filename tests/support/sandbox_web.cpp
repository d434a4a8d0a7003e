/*
 * Runs a web::Server for a catalog on a kernel-chosen port in a thread of its own. SandboxWeb
 * loads the sandbox catalog, starts such a server and publishes its address in QUAVERLY_CONNECT_TO
 * for the code under test. Failures are gtest failures, and they leave server_ empty.
 */
#include "tests/support/sandbox_web.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

namespace qv::test {

std::string sandbox_catalog_file() { return QV_SANDBOX_CATALOG; }

SandboxServer::SandboxServer(const web::Catalog& catalog) {
  std::string error;
  auto server = std::make_unique<web::Server>(catalog, nullptr);
  if (!server->prepare_media_blocks(error)) {
    ADD_FAILURE() << "media: " << error;
    return;
  }
  // Port 0 lets the kernel choose; zero or below means it could not listen.
  port_ = server->bind(0);
  if (port_ <= 0) {
    ADD_FAILURE() << "the sandbox web cannot listen";
    return;
  }
  // server_ is set only once both steps succeeded, so the destructor joins only a thread that was
  // started.
  server_ = std::move(server);
  // The constructor waits until the server reports running, so no test connects before it serves.
  thread_ = std::thread([this] { server_->run(); });
  while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SandboxServer::~SandboxServer() {
  if (!server_) return;
  server_->stop();
  thread_.join();
}

std::string SandboxServer::connect_to() const {
  return server_ ? server_->connect_to() : std::string();
}

SandboxWeb::SandboxWeb() {
  std::string error;
  if (!web::load_catalog(sandbox_catalog_file(), catalog_, error)) {
    ADD_FAILURE() << error;
    return;
  }
  server_ = std::make_unique<SandboxServer>(catalog_);
  // The last argument 1 replaces any value already in the environment.
  if (server_->ok()) setenv("QUAVERLY_CONNECT_TO", server_->connect_to().c_str(), 1);
}

SandboxWeb::~SandboxWeb() {
  // Unset only when the constructor set it.
  if (server_ && server_->ok()) unsetenv("QUAVERLY_CONNECT_TO");
}

std::string SandboxWeb::connect_to() const {
  return ok() ? server_->connect_to() : std::string();
}

}  // namespace qv::test
