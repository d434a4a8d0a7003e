#include "tests/support/sandbox_web.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>

namespace qv::test {

SandboxWeb::SandboxWeb() {
  std::string error;
  if (!web::load_catalog(QV_SANDBOX_CATALOG, catalog_, error)) {
    ADD_FAILURE() << error;
    return;
  }
  auto server = std::make_unique<web::Server>(catalog_, nullptr);
  if (!server->prepare_media_blocks(error)) {
    ADD_FAILURE() << "media: " << error;
    return;
  }
  if (server->bind(0) <= 0) {
    ADD_FAILURE() << "the sandbox web cannot listen";
    return;
  }
  server_ = std::move(server);
  thread_ = std::thread([this] { server_->run(); });
  while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  setenv("QUAVERLY_CONNECT_TO", server_->connect_to().c_str(), 1);
}

SandboxWeb::~SandboxWeb() {
  if (!server_) return;
  server_->stop();
  thread_.join();
  unsetenv("QUAVERLY_CONNECT_TO");
}

std::string SandboxWeb::connect_to() const {
  return server_ ? server_->connect_to() : std::string();
}

}  // namespace qv::test
