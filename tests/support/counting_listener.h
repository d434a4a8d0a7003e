// A listener for tests that must see nobody come: it takes connections on several numeric
// addresses of this machine at one port ("127.0.0.1", "::1", or "::" for every address), counts
// them, answers each with a fixed reply (none by default) and closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

class CountingListener {
 public:
  // Listens on the first address at a free port and on the others at the same port (an address
  // it cannot listen on, such as ::1 where there is no IPv6, is left out).
  explicit CountingListener(const std::vector<std::string>& addresses,
                            std::string reply = std::string());
  ~CountingListener();
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;

  bool ok() const { return port_ != 0; }
  uint16_t port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }
  // The connections it took so far.
  int count() const { return count_; }

 private:
  std::vector<int> fds_;
  uint16_t port_ = 0;
  const std::string reply_;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

}  // namespace qv::test
