// The local page server's listener on 127.0.0.1:3050, served one event per main-loop cycle.
// The browser's song pages and the agent's messages arrive here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/net/tcp_server.h"

namespace qv::ui {

inline constexpr uint16_t kPageServerPort = 3050;

class PageServer {
 public:
  // Called with the bytes of each request; nothing answers them until a handler is set.
  using Handler = std::function<void(net::ClientId client, const std::string& request)>;

  bool listen(uint16_t port = kPageServerPort);
  bool listening() const { return listening_; }
  void set_handler(Handler handler) { handler_ = std::move(handler); }

  // Takes one event without waiting; a data event's bytes are read until a read brings fewer
  // than 5000 bytes or 2000 ms passed.
  void serve_one();

  net::TcpServer& server() { return server_; }

 private:
  net::TcpServer server_;
  bool listening_ = false;
  Handler handler_;
};

}  // namespace qv::ui
