// The central server: agents' links on one TCP port (their "INFO 1.0" and "SONG 1.0" messages
// are checked and kept in the song store) and the versions request on an HTTP port, with the
// operators' /healthz, /readyz and /metrics beside it or on a port of their own. One thread
// serves every connection of all ports; answers the store holds in memory are given on that
// thread at once, the store's other work runs on worker threads, one piece of work per
// connection at a time, so that a connection waits (and is not read) while its work runs.
//
// Bounds: at most max_connections open connections per port (more are closed at once); a
// versions connection is closed when a request has not come whole within 10 s (after it opened
// or after the last answer); an agent link is closed when nothing arrived for 120 s or a
// message it began has not ended within 10 s; a link message over 256 KB is dropped with its
// connection; at most 16 versions of one message are kept; at most `rate` messages a minute
// per source address are read (0: no limit); the link bytes held by all connections together
// stay within kLinkBytesHeld (past it the connection holding the most is closed), and so do
// the answers waiting to be sent (kAnswerBytesWaiting).
//
// The log: a line per request and per message at debug, refusals an operator looks for at
// info (once a minute per source), a summary of the counts every summary_every at info.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "central/log.h"
#include "central/metrics.h"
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
  // /healthz, /readyz and /metrics on a port of their own (admin_listen not empty), else on the
  // versions port.
  std::string admin_listen;
  uint16_t admin_port = 0;
  size_t max_connections = 512;
  int rate = 120;  // messages a minute per source address; 0: no limit
  SiteHosts site_hosts;
  // Every connection begins with a PROXY protocol v1 header naming the client's address.
  bool proxy_protocol = false;
  size_t workers = 8;  // for the lookups, and as many for the agents' messages
  std::chrono::milliseconds versions_wait = kVersionsWait;
  std::chrono::milliseconds link_idle = kLinkIdle;
  std::chrono::milliseconds message_wait = kMessageWait;
  std::chrono::milliseconds summary_every = std::chrono::minutes(1);
};

class CentralServer : private net::ConnectionHandler {
 public:
  CentralServer(SongStore& store, Log& log, ServerOptions options = {});
  // With a log of its own that hands every line (all levels, text) to sink; sink may be empty.
  CentralServer(SongStore& store, std::function<void(const std::string&)> sink,
                ServerOptions options = {});
  ~CentralServer() override;
  CentralServer(const CentralServer&) = delete;
  CentralServer& operator=(const CentralServer&) = delete;

  // Binds the ports on the listen addresses (0 picks free ones) and serves them; starts the
  // store's watcher. False when a port cannot be bound (error() says why).
  bool start(uint16_t agent_port, uint16_t versions_port) {
    return listen(agent_port, versions_port) && (serve(), true);
  }
  // The same in two steps: the ports bound (and known), then served.
  bool listen(uint16_t agent_port, uint16_t versions_port);
  void serve();
  void stop();

  uint16_t agent_port() const { return agent_port_; }
  uint16_t versions_port() const { return versions_port_; }
  uint16_t admin_port() const { return admin_port_; }
  const std::string& error() const { return error_; }

  // The QUAVERLY_CONNECT_TO entries that send the central host's two ports here.
  std::string connect_to() const;

  // A reloaded configuration: the new rate and site hosts apply to the next messages.
  void set_rate(int per_minute);
  void set_site_hosts(SiteHosts hosts);

  ServerMetrics& metrics() { return metrics_; }

 private:
  enum Port { kLinks, kVersions, kAdmin };
  struct Connection {
    Port port = kLinks;
    std::string source;  // the peer's address, or the one its PROXY header names
    bool awaiting_header = false;
    std::string header;  // PROXY header bytes so far
    bool busy = false;   // its work runs on a worker
    uint64_t serial = 0;  // of its request being answered
    bool awaiting_ready = false;  // its /readyz waits for the store's check
    bool ready_keep_alive = true;  // and the connection stays open after its answer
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
  // Operators' paths; false when the target is none of them (or not served on this port).
  bool answer_operations(net::ConnectionId id, Connection& connection,
                         const HttpRequestHead& head);
  void answer_versions(net::ConnectionId id, Connection& connection, const HttpRequestHead& head,
                       net::SteadyTime began);
  // Sends an answer made now and goes on with the connection's next request.
  void respond(net::ConnectionId id, const std::string& response, bool keep_alive);
  void count_request(RequestResult result, net::SteadyTime began, const Connection& connection,
                     const HttpRequestHead& head, size_t versions, bool from_memory);
  void work_done(net::ConnectionId id);
  void set_deadline(net::ConnectionId id, const Connection& connection);
  void keep_link_budget();
  void drop(net::ConnectionId id, const std::string& why);
  void summarize();
  void serve_summaries();

  SongStore& store_;
  std::unique_ptr<Log> own_log_;
  Log& log_;
  ServerOptions options_;
  ServerMetrics metrics_;
  net::ConnectionLoop loop_{*this, kAnswerBytesWaiting};
  std::map<net::ConnectionId, Connection> connections_;
  RateLimit rate_;
  struct Guard;
  std::shared_ptr<Guard> guard_;
  size_t link_bytes_ = 0;  // held by all links' readers
  uint64_t next_serial_ = 1;
  std::unique_ptr<WorkerPool> lookups_;
  std::unique_ptr<WorkerPool> writers_;
  std::thread loop_thread_;
  uint16_t agent_port_ = 0;
  uint16_t versions_port_ = 0;
  uint16_t admin_port_ = 0;
  std::string error_;

  // The summary each summary_every: the counts at the last one.
  std::thread summary_thread_;
  std::mutex summary_mutex_;
  std::condition_variable summary_wake_;
  bool summary_stopping_ = false;
  std::array<uint64_t, kRequestResultNames.size()> last_requests_{};
  std::array<uint64_t, kMessageOutcomeNames.size()> last_messages_{};
  uint64_t last_hits_ = 0;
  uint64_t last_misses_ = 0;
};

// The central server's host, as the agent and the desktop program name it.
inline constexpr std::string_view kCentralHost = "central.quaverly.example";

// The versions of a message that may be kept: those whose page address is on a site host,
// each page once, the first kMostVersionsPerMessage of them.
std::vector<Version> acceptable_versions(const std::vector<Version>& versions,
                                         const SiteHosts& hosts);

}  // namespace qv::central
