/*
 * Brings up the hostile sandbox web step by step: a temporary canary folder, the canary server,
 * the catalog with the hostile songs aimed at the canary, the real sandbox server, then the
 * hostile front relaying to it on its own thread. QUAVERLY_CONNECT_TO is set only after every step
 * has succeeded. A failed step returns early and leaves front_ empty, so ok() is false. The
 * destructor undoes the steps in reverse.
 */
#include "tests/agent/hostile/hostile_sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "testworld/web/hostile/hostile_catalog.h"

namespace qv::test {

HostileSandbox::HostileSandbox(const std::string& own_address) {
  std::string error;
  std::string folder = (std::filesystem::temp_directory_path() / "qv-canary-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so the string's own buffer is handed over as writable
  // data.
  if (!mkdtemp(folder.data())) {
    ADD_FAILURE() << "no folder for the canary";
    return;
  }
  canary_folder_ = folder;
  if (!canary_.start(canary_folder_, error, {}, own_address)) {
    ADD_FAILURE() << error;
    return;
  }
  if (!web::hostile::load_catalog_with_hostile_songs(sandbox_catalog_file(), catalog_, error,
                                                     canary_.place())) {
    ADD_FAILURE() << error;
    return;
  }
  auto real = std::make_unique<SandboxServer>(catalog_);
  if (!real->ok()) return;
  auto front = std::make_unique<web::hostile::HostileFront>(
      real->port(),
      [this](const std::string& line) {
        // The front calls this from its own thread, so requests_ is guarded by the mutex that
        // requests() also locks.
        std::lock_guard lock(requests_mutex_);
        requests_.push_back(line);
      },
      canary_.place());
  port_ = front->bind(0);
  if (port_ <= 0) {
    ADD_FAILURE() << "the hostile front cannot listen";
    return;
  }
  real_ = std::move(real);
  front_ = std::move(front);
  front_thread_ = std::thread([this] { front_->run(); });
  setenv("QUAVERLY_CONNECT_TO", front_->connect_to().c_str(), 1);
}

HostileSandbox::~HostileSandbox() {
  // front_thread_ is started only after front_ has been set, so front_ tells whether there is a
  // thread to join.
  if (front_) {
    front_->stop();
    front_thread_.join();
  }
  real_.reset();
  unsetenv("QUAVERLY_CONNECT_TO");
  canary_.stop();
  if (!canary_folder_.empty()) std::filesystem::remove_all(canary_folder_);
}

std::vector<std::string> HostileSandbox::requests() const {
  std::lock_guard lock(requests_mutex_);
  return requests_;
}

std::string HostileSandbox::connect_to() const {
  return front_ ? front_->connect_to() : std::string();
}

}  // namespace qv::test
