// A listener on 127.0.0.1 that records what each connection delivers, for the agent's links.
// Like every listener of the system it serves the user's own processes alone.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_server.h"

namespace qv::test {

class LinkListener {
 public:
  using Clock = std::chrono::steady_clock;

  struct Connection {
    std::string bytes;
    Clock::time_point first_data{};
    bool closed = false;
  };

  LinkListener();
  ~LinkListener();
  uint16_t port() const { return server_.port(); }

  // Stops listening (after a short grace for late events) and returns every connection.
  std::vector<Connection> finish();
  // Connections closed as they came (of another user); read after finish().
  int refused() const { return refused_; }

 private:
  void run();

  net::TcpServer server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::vector<Connection> connections_;
  std::vector<net::ClientId> ids_;
  std::atomic<int> refused_{0};
};

}  // namespace qv::test
