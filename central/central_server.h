// The central server: agents' links on one TCP port (their "INFO 1.0" and "SONG 1.0" messages
// are checked and kept in the song store) and the versions request on an HTTP port. One thread
// serves every connection of both ports; the store's work runs on worker threads, one piece of
// work per connection at a time, so that a connection waits (and is not read) while its work
// runs.
//
// Bounds: at most max_connections open connections per port (more are closed at once); a
// versions connection is closed when a request has not come whole within 10 s (after it opened
// or after the last answer); an agent link is closed when nothing arrived for 120 s or a
// message it began has not ended within 10 s; a link message over 256 KB is dropped with its
// connection; at most 16 versions of one message are kept; at most `rate` messages a minute
// per source address are read (0: no limit); the link bytes held by all connections together
// stay within kLinkBytesHeld (past it the connection holding the most is closed), and so do
// the answers waiting to be sent (kAnswerBytesWaiting).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "central/protocol/http_request.h"
#include "central/protocol/link_messages.h"
#include "central/rate_limit.h"
#include "central/site_hosts.h"
#include "central/store/song_store.h"
#include "central/worker_pool.h"
#include "platform/net/connection_loop.h"

namespace qv::central {

inline constexpr size_t kMostVersionsPerMessage = 16;
inline constexpr auto kVersionsWait = std::chrono::seconds(10);
inline constexpr auto kLinkIdle = std::chrono::seconds(120);
inline constexpr auto kMessageWait = std::chrono::seconds(10);
inline constexpr size_t kLargestRequestHead = 16 * 1024;
inline constexpr size_t kLinkBytesHeld = 16u << 20;
inline constexpr size_t kAnswerBytesWaiting = 8u << 20;

struct ServerOptions {
  std::string listen = "127.0.0.1";
  size_t max_connections = 512;
  int rate = 120;  // messages a minute per source address; 0: no limit
  SiteHosts site_hosts;
  // Every connection begins with a PROXY protocol v1 header naming the client's address.
  bool proxy_protocol = false;
  size_t workers = 8;  // for the lookups, and as many for the agents' messages
  std::chrono::milliseconds versions_wait = kVersionsWait;
  std::chrono::milliseconds link_idle = kLinkIdle;
  std::chrono::milliseconds message_wait = kMessageWait;
};

class CentralServer : private net::ConnectionHandler {
 public:
  // log receives one line per message and request (printable characters only), from any of
  // the server's threads; may be empty.
  CentralServer(SongStore& store, std::function<void(const std::string&)> log,
                ServerOptions options = {});
  ~CentralServer() override;
  CentralServer(const CentralServer&) = delete;
  CentralServer& operator=(const CentralServer&) = delete;

  // Binds both ports on the listen address (0 picks free ones) and serves them. False when a
  // port cannot be bound (error() says why).
  bool start(uint16_t agent_port, uint16_t versions_port);
  void stop();

  uint16_t agent_port() const { return agent_port_; }
  uint16_t versions_port() const { return versions_port_; }
  const std::string& error() const { return error_; }

  // The QUAVERLY_CONNECT_TO entries that send the central host's two ports here.
  std::string connect_to() const;

 private:
  enum Port { kLinks, kVersions };
  struct Connection {
    Port port = kLinks;
    std::string source;  // the peer's address, or the one its PROXY header names
    bool awaiting_header = false;
    std::string header;  // PROXY header bytes so far
    bool busy = false;   // its work runs on a worker
    net::SteadyTime opened{};
    net::SteadyTime last_byte{};
    net::SteadyTime message_began{};
    // Links: the reader, and the last "INFO 1.0" (its identifier and top page).
    LinkReader reader;
    std::u16string info_id;
    std::u16string top_page;
    // Versions: the request bytes so far.
    std::string request;
    size_t searched = 0;
  };

  void opened(net::ConnectionId id, int tag, const std::string& peer) override;
  void received(net::ConnectionId id, std::string_view bytes) override;
  void deadline_passed(net::ConnectionId id) override;
  void closed(net::ConnectionId id) override;

  bool take_header(net::ConnectionId id, Connection& connection, std::string_view& bytes);
  void read_links(net::ConnectionId id, Connection& connection);
  void handle_song(net::ConnectionId id, Connection& connection, const LinkMessage& message);
  void read_request(net::ConnectionId id, Connection& connection);
  std::string answer(const HttpRequestHead& head);
  void work_done(net::ConnectionId id);
  void set_deadline(net::ConnectionId id, const Connection& connection);
  void keep_link_budget();
  void drop(net::ConnectionId id, const std::string& why);
  void log(const std::string& line) const;

  SongStore& store_;
  std::function<void(const std::string&)> log_;
  ServerOptions options_;
  net::ConnectionLoop loop_{*this, kAnswerBytesWaiting};
  std::map<net::ConnectionId, Connection> connections_;
  RateLimit rate_;
  size_t link_bytes_ = 0;  // held by all links' readers
  std::unique_ptr<WorkerPool> lookups_;
  std::unique_ptr<WorkerPool> writers_;
  std::thread loop_thread_;
  uint16_t agent_port_ = 0;
  uint16_t versions_port_ = 0;
  std::string error_;
};

// The central server's host, as the agent and the desktop program name it.
inline constexpr std::string_view kCentralHost = "central.quaverly.example";

// The versions of a message that may be kept: those whose page address is on a site host,
// each page once, the first kMostVersionsPerMessage of them.
std::vector<Version> acceptable_versions(const std::vector<Version>& versions,
                                         const SiteHosts& hosts);

}  // namespace qv::central
