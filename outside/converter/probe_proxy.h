// The converter's own HTTP proxy. ffprobe is made to send every request through it: the media
// address, the segments a playlist names, each redirect it follows. A request goes on only to a
// host that is neither local nor private, and never by the resolver's say to such an address
// either (a host the host map routes goes where the map says: the user chose that), and an
// answer that redirects comes back only when it points at such a host (or at a path of the same
// one). Anything else is answered "403 Forbidden" and remembered, so whatever ffprobe then
// reports is not used. The host map applies here, so ffprobe itself never needs to know of it.
// It listens on 127.0.0.1, where every account of the machine can reach it: a connection of
// another user is closed before a byte of it is read (and said on standard error).
//
// ffprobe speaks only plain HTTP to it: an https origin is asked for as "http://host:port/"
// (see plain_address) and reached over TLS by the proxy, and an https redirect is handed on in
// that form.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/converter/proxy_heads.h"
#include "outside/converter/upstream.h"
#include "platform/net/stream.h"

namespace qv::converter {

class ProbeProxy {
 public:
  // Its limits: connections at once, the bytes of a request's or an answer's head.
  static constexpr size_t kMostConnections = 16;
  static constexpr size_t kLargestHead = 64 * 1024;

  // io_timeout_ms: how long a connect, or a connection where nothing moves, is waited for.
  explicit ProbeProxy(int io_timeout_ms);
  ~ProbeProxy();
  ProbeProxy(const ProbeProxy&) = delete;
  ProbeProxy& operator=(const ProbeProxy&) = delete;

  // Listens on a free port of 127.0.0.1 and serves from a thread of its own.
  bool start();
  // "http://127.0.0.1:PORT/".
  std::string address() const;
  // Whether a request named a target it does not forward.
  bool refused() const { return refused_; }
  // Requests for this origin (asked for as plain http, see plain_address) go on over TLS.
  void add_tls_origin(const Origin& origin);
  // Where requests for host:port go (found already): no other look-up of the name is made.
  // Every host the proxy finds itself is kept the same way for its later requests.
  void remember(const std::string& host, uint16_t port, net::Destination destination);
  // Ends every connection and the listener.
  void stop();

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void accept_loop();
  // Waits up to timeout_ms for bytes on fd (or an upstream's held ones); false when none came
  // or the proxy is stopping.
  bool wait_readable(int fd, int timeout_ms, const Upstream* upstream = nullptr);
  void serve(net::Stream client);
  void relay(net::Stream& client, Upstream& upstream);
  bool is_tls_origin(const Origin& origin);
  // Where a request for host:port goes: found once, then kept.
  net::Destination destination_of(const std::string& host, uint16_t port);

  const int io_timeout_ms_;
  net::Listener listener_;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  int wake_fd_ = -1;  // readable once the proxy stops: every wait ends at once
  std::atomic<bool> refused_{false};
  std::mutex connections_mutex_;
  std::list<Connection> connections_;
  std::mutex origins_mutex_;
  std::vector<Origin> tls_origins_;
  std::mutex destinations_mutex_;
  std::map<std::pair<std::string, uint16_t>, net::Destination> destinations_;  // host lower-cased
};

}  // namespace qv::converter
