// The central server: agents' links on one TCP port (their "INFO 1.0" and "SONG 1.0" messages
// are kept in the song store) and the versions request on an HTTP port.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "outside/central/link_messages.h"
#include "outside/central/song_store.h"
#include "platform/net/tcp_server.h"

namespace qv::central {

class CentralServer {
 public:
  // log receives one line per message and request; may be empty.
  CentralServer(SongStore& store, std::function<void(const std::string&)> log);
  ~CentralServer();
  CentralServer(const CentralServer&) = delete;
  CentralServer& operator=(const CentralServer&) = delete;

  // Binds both ports on 127.0.0.1 (0 picks free ones) and serves them in threads of their own.
  // False when a port cannot be bound.
  bool start(uint16_t agent_port, uint16_t versions_port);
  void stop();

  uint16_t agent_port() const { return agent_port_; }
  uint16_t versions_port() const { return versions_port_; }

  // The QUAVERLY_CONNECT_TO entries that send the central host's two ports here.
  std::string connect_to() const;

 private:
  void serve_links();
  void handle_link_message(const LinkMessage& message);
  void answer_versions(const httplib::Request& request, httplib::Response& response);

  SongStore& store_;
  std::function<void(const std::string&)> log_;
  net::TcpServer links_;
  std::map<net::ClientId, LinkReader> readers_;
  httplib::Server http_;
  std::thread link_thread_;
  std::thread http_thread_;
  std::atomic<bool> stopping_{false};
  uint16_t agent_port_ = 0;
  uint16_t versions_port_ = 0;
};

// The central server's host, as the agent and the desktop program name it.
inline constexpr std::string_view kCentralHost = "central.quaverly.example";

}  // namespace qv::central
