// The central server: agents' links on one TCP port (their "INFO 1.0" and "SONG 1.0" messages
// are checked and kept in the song store) and the versions request on an HTTP port, with the
// operators' /healthz, /readyz and /metrics beside it or on a port of their own (see
// operations.h). One thread serves every connection of all ports; answers the store holds in
// memory are given on that thread at once, the store's other work runs on worker threads, one
// piece of work per connection at a time, so that a connection waits (and is not read) while
// its work runs.
//
// Whom it counts: a source is a network (see networks.h), the peer's, or the one a PROXY v1
// header names on a connection from a trusted proxy. A connection from anywhere else is taken
// as it is: a PROXY header it sends is an unknown message or a bad request.
//
// Bounds: at most max_connections open connections per port and max_connections_per_source
// per network per port (more are closed at once; on a full port a network with fewer takes
// the place of the longest idle connection of the network with the most); a versions connection is
// closed when a request has not come whole within 10 s (after it opened or after the last answer);
// an agent link is closed when nothing arrived for 120 s or a message it began has not ended within
// 10 s; a link message over 256 KB is dropped with its connection; at most 16 versions of one
// message are kept; at most `rate` messages a minute per network are read (0: no limit); the
// room the readers of all connections keep stays within kReaderRoom (past it the connection
// keeping the most is closed), and so do the answers waiting to be sent (kAnswerBytesWaiting).
//
// Closing: a link whose messages were all stored (or dropped for what they held) is closed
// normally; a link with a message that was read but not stored (over the rate, refused by the
// store, cut by a bound or by the stop) is reset, so that an agent that waits for the close
// can tell.
//
// Stopping: no more connections are taken and nothing more is read; every message already read
// is stored and every whole versions request already read answered (within stop_wait), then
// every connection is closed and one line tells what was stored and what was not.
//
// The log (log.h): a line per request and per message at debug, the refusals an operator looks
// for at info (once a minute per network), a summary of the counts every summary_every at info.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "central/log.h"
#include "central/metrics.h"
#include "central/networks.h"
#include "central/protocol/http_request.h"
#include "central/protocol/link_messages.h"
#include "central/rate_limit.h"
#include "central/recent_table.h"
#include "central/site_hosts.h"
#include "central/store/song_store.h"
#include "central/worker_pool.h"
#include "platform/net/connection_loop.h"

namespace qv::central {

inline constexpr size_t kMostVersionsPerMessage = 16;
inline constexpr size_t kMostConnectionsPerSource = 16;
inline constexpr auto kVersionsWait = std::chrono::seconds(10);
inline constexpr auto kLinkIdle = std::chrono::seconds(120);
inline constexpr auto kMessageWait = std::chrono::seconds(10);
inline constexpr auto kStopWait = std::chrono::seconds(8);
inline constexpr size_t kLargestRequestHead = 16 * 1024;
inline constexpr size_t kReaderRoom = 16u << 20;
inline constexpr size_t kAnswerBytesWaiting = 8u << 20;
// Connections taken past max_connections only to be closed (or to take another's place).
inline constexpr size_t kAdmissionRoom = 64;
// How often a refusal of one network is told at most.
inline constexpr auto kRefusalToldEvery = std::chrono::minutes(1);

struct ServerOptions {
  std::string listen = "127.0.0.1";
  // /healthz, /readyz and /metrics on a port of their own (admin_listen not empty), else on the
  // versions port.
  std::string admin_listen;
  uint16_t admin_port = 0;
  size_t max_connections = 512;                                   // per port
  size_t max_connections_per_source = kMostConnectionsPerSource;  // per network and port
  int rate = 120;  // messages a minute per network; 0: no limit
  SourcePrefixes source_prefixes;
  SiteHosts site_hosts;
  // Connections from these networks begin with a PROXY protocol v1 header naming the client.
  std::vector<Network> trusted_proxies;
  size_t workers = 8;  // for the lookups, and as many for the agents' messages
  std::chrono::milliseconds versions_wait = kVersionsWait;
  std::chrono::milliseconds link_idle = kLinkIdle;
  std::chrono::milliseconds message_wait = kMessageWait;
  // How long a stop waits for what was read to be stored and answered.
  std::chrono::milliseconds stop_wait = kStopWait;
  std::chrono::milliseconds summary_every = std::chrono::minutes(1);
};

// What a stop did with what had been read.
struct StopSummary {
  size_t songs_stored = 0;      // "SONG 1.0" messages stored after the stop began
  size_t songs_not_stored = 0;  // read, but over the rate, refused by the store or out of time
  size_t requests_answered = 0;
  size_t requests_not_answered = 0;  // whole requests still being looked up when time ran out
  size_t links_closed = 0;
  size_t links_reset = 0;     // of them, those with a message not stored or not ended
  bool work_finished = true;  // no store work still runs (when false, end the process now)
  std::chrono::milliseconds took{0};
  std::string line() const;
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
  // Stops as the head of this file says and returns when every connection is closed, within
  // stop_wait and about a second. Store work that has not ended by then is waited for, unless
  // abandon_late_work: then it is left running and the summary says so (the caller ends the
  // process).
  StopSummary stop(bool abandon_late_work = false);

  uint16_t agent_port() const { return agent_port_; }
  uint16_t versions_port() const { return versions_port_; }
  uint16_t admin_port() const { return admin_port_; }
  const std::string& error() const { return error_; }

  // The QUAVERLY_CONNECT_TO entries that send the central host's two ports here.
  std::string connect_to() const;

  // Before a stop: /readyz answers 503 from now on (a load balancer takes the instance out)
  // while everything else is served as before.
  void drain() { draining_ = true; }

  // A reloaded configuration: the new rate and site hosts apply to the next messages.
  void set_rate(int per_minute);
  void set_site_hosts(SiteHosts hosts);

  ServerMetrics& metrics() { return metrics_; }

 private:
  enum Port { kLinks, kVersions, kAdmin };
  static constexpr size_t kPorts = 3;
  struct Connection {
    Port port = kLinks;
    std::string address;   // the peer's, or the one its PROXY header names
    std::string source;    // the network the address counts as
    bool counted = false;  // in its network's open connections
    bool awaiting_header = false;
    std::string header;      // PROXY header bytes so far
    size_t first_bytes = 0;  // seen of the connection, up to the PROXY signature's length
    bool busy = false;       // its work runs on a worker
    uint64_t serial = 0;     // of its /readyz being answered
    bool awaiting_ready = false;   // its /readyz waits for the store's check
    bool ready_keep_alive = true;  // and the connection stays open after its answer
    bool gone = false;       // the peer went while messages of it were still to be stored
    bool lost = false;       // a message of it was read and not stored
    size_t room = 0;         // the readers' room it keeps, as counted in room_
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

  bool admit(net::ConnectionId id, Connection& connection, const std::string& address);
  bool make_room(Port port, size_t open);
  void uncount(Connection& connection);
  bool take_header(net::ConnectionId id, Connection& connection, std::string_view& bytes);
  void note_first_bytes(Connection& connection, std::string_view bytes);
  void read_links(net::ConnectionId id, Connection& connection);
  void handle_song(net::ConnectionId id, Connection& connection, const LinkMessage& message);
  void message_lost(net::ConnectionId id, Connection& connection, bool song);
  void read_request(net::ConnectionId id, Connection& connection);
  // Operators' paths; false when the target is none of them (or not served on this port).
  bool answer_operations(net::ConnectionId id, Connection& connection,
                         const HttpRequestHead& head);
  void answer_ready(net::ConnectionId id, uint64_t serial, bool ready, const std::string& why);
  void answer_versions(net::ConnectionId id, Connection& connection, const HttpRequestHead& head,
                       net::SteadyTime began);
  // Sends an answer made now; false when that closed the connection.
  bool respond(net::ConnectionId id, const std::string& response, bool keep_alive);
  void count_request(RequestResult result, net::SteadyTime began, const Connection& connection,
                     const HttpRequestHead& head, size_t versions, bool from_memory);
  void work_done(net::ConnectionId id);
  void set_deadline(net::ConnectionId id, const Connection& connection);
  void account(Connection& connection);
  void keep_room_budget();
  // Closes the connection; tell: log it (at level).
  void drop(net::ConnectionId id, const std::string& why, bool tell = true,
            LogLevel level = LogLevel::kDebug);
  void forget(net::ConnectionId id);
  bool told_recently(const std::string& what, net::SteadyTime now);
  // The fields that name a connection in the log: its port, address and network.
  std::vector<LogField> who(const Connection& connection) const;
  void log(LogLevel level, std::string_view event, const Connection& connection,
           std::vector<LogField> more) const;
  void summarize();
  void serve_summaries();

  // The stop, on the loop's thread.
  void begin_stop();
  void check_stop();
  void finish_stop();

  SongStore& store_;
  std::unique_ptr<Log> own_log_;
  Log& log_;
  ServerOptions options_;
  ServerMetrics metrics_;
  net::ConnectionLoop loop_{*this, kAnswerBytesWaiting};
  std::map<net::ConnectionId, Connection> connections_;
  std::map<std::string, size_t> open_per_source_[kPorts];  // by port, then network
  size_t admitted_[kPorts] = {0, 0, 0};                    // by port: all counted connections
  RecentTable<net::SteadyTime> told_{4096};                // when a refusal was last told
  RateLimit rate_;
  // What a readiness check finishing on the store's thread reaches: the server while it lives.
  struct Guard;
  std::shared_ptr<Guard> guard_;
  uint64_t next_serial_ = 1;
  std::atomic<bool> draining_{false};
  size_t room_ = 0;  // kept by all connections' readers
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

  // The stop: the loop thread's state, then what the stopping thread waits for.
  bool stopping_ = false;
  bool starting_stop_ = false;  // begin_stop() gives every connection its turn
  bool finished_ = false;
  net::SteadyTime stop_began_{};
  StopSummary summary_;
  std::mutex stop_mutex_;
  std::condition_variable stop_changed_;
  bool stop_finished_ = false;  // under stop_mutex_
  bool loop_ended_ = false;     // under stop_mutex_
};

// The central server's host, as the agent and the desktop program name it.
inline constexpr std::string_view kCentralHost = "central.quaverly.example";

// The versions of a message that may be kept: those whose page address is on a site host,
// each page once, the first kMostVersionsPerMessage of them.
std::vector<Version> acceptable_versions(const std::vector<Version>& versions,
                                         const SiteHosts& hosts);

}  // namespace qv::central
