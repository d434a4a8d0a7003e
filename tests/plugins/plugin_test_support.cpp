/*
 * Implements the shared plug-in test helpers: locating and opening staged plug-ins, looking up
 * their exports, setting an environment variable for a scope and finding a loopback port with no
 * listener. load_plugin opens the staged file itself. load_fresh_plugin instead copies that file
 * under a unique name into a temporary tree, so the copy is opened as a library of its own. Every
 * failure is recorded as a non-fatal test failure, and the null or zero result is still returned,
 * so callers must check what they get.
 */
#include "tests/plugins/plugin_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace qv::plugin::testing {

namespace fs = std::filesystem;

std::string staged_path(const std::string& name) {
  return std::string(QUAVERLY_STAGE_DIR) + "/plugins/" + name + ".so";
}

dylib::Library* load_plugin(const std::string& name) {
  dylib::Library* library = dylib::open(staged_path(name));
  EXPECT_NE(library, nullptr) << dylib::last_error();
  return library;
}

dylib::Library* load_fresh_plugin(const std::string& name) {
  // Counts copies across the process so each copy gets a different file name, e.g. wrenlo-1.so and
  // then wrenlo-2.so; it is atomic so concurrent callers still get distinct numbers.
  static std::atomic<int> copies{0};
  std::string pattern = (fs::temp_directory_path() / "qv-plugin-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place inside pattern's buffer, so afterwards pattern names the
  // folder it created.
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no temporary folder";
    return nullptr;
  }
  const fs::path root(pattern);
  fs::create_directory(root / "plugins");
  // The link puts libqinet.so one level above plugins/, where it also sits relative to the staged
  // plug-ins.
  fs::create_symlink(fs::path(QUAVERLY_STAGE_DIR) / "libqinet.so", root / "libqinet.so");
  const fs::path copy = root / "plugins" / (name + "-" + std::to_string(++copies) + ".so");
  fs::copy_file(staged_path(name), copy);
  dylib::Library* library = dylib::open(copy.string());
  EXPECT_NE(library, nullptr) << dylib::last_error();
  // The loaded copy stays mapped after its file is gone.
  fs::remove_all(root);
  return library;
}

void* export_address(dylib::Library* library, const char* name) {
  void* address = dylib::symbol(library, name);
  EXPECT_NE(address, nullptr) << name << ": " << dylib::last_error();
  return address;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Records whether the variable existed and its old value, so the destructor can either restore
  // that value or remove a variable that was not there before.
  if (const char* old = std::getenv(name)) {
    had_value_ = true;
    old_value_ = old;
  }
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_value_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// The zeroed address has port 0, so bind lets the system pick a free loopback port, and
// getsockname then reports it. Closing the socket leaves that port without a listener, though
// nothing keeps another process from taking it afterwards.
uint16_t closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  EXPECT_NE(port, 0);
  return port;
}

}  // namespace qv::plugin::testing
