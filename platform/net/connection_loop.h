// Many TCP connections served by one thread (epoll): listeners on IPv4 or IPv6 addresses, each
// with a limit of open connections (one more is accepted and closed at once), received bytes
// handed to a handler, output queued until the socket takes it, one deadline per connection,
// and work posted from other threads. Everything but post() and stop() is called on the loop's
// thread: from the handler, or from work it runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

using ConnectionId = uint64_t;
using SteadyTime = std::chrono::steady_clock::time_point;

class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  // A connection was accepted on the listener with this tag; peer is its numeric address
  // ("127.0.0.1", "::1").
  virtual void opened(ConnectionId id, int tag, const std::string& peer) = 0;
  // Bytes arrived on it.
  virtual void received(ConnectionId id, std::string_view bytes) = 0;
  // Its deadline passed.
  virtual void deadline_passed(ConnectionId id) = 0;
  // It is gone (the peer closed or failed, or it was closed); nothing more comes for it.
  virtual void closed(ConnectionId id) = 0;
};

class ConnectionLoop {
 public:
  // output_budget: the bytes all connections together may have waiting to be sent; past it
  // the connection with the most waiting is closed (a reader that does not read).
  explicit ConnectionLoop(ConnectionHandler& handler, size_t output_budget = 16u << 20);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Listens on a numeric address and port (0 picks a free one); the bound port, or nothing
  // with error() telling why. Before run().
  std::optional<uint16_t> listen(int tag, std::string_view address, uint16_t port,
                                 size_t max_connections);

  // Serves until stop(); closes every connection and listener before it returns.
  void run();
  // From any thread.
  void stop();
  // Closes the listeners: new connections are refused, the open ones go on.
  void stop_accepting();
  // Ends run() once no connection is left (each goes on until it is closed).
  void stop_when_empty() { stop_when_empty_ = true; }
  // Runs work on the loop's thread soon. From any thread.
  void post(std::function<void()> work);

  // Queues bytes for the connection; nothing when it is gone.
  void send(ConnectionId id, std::string_view bytes);
  // Closes at once (no closed() call follows for it), or once its output is written.
  void close(ConnectionId id);
  void close_after_send(ConnectionId id);
  // Whenever the connection is closed, by either side, it is reset (SO_LINGER 0: the peer sees
  // a reset, not an orderly end), so that a peer can tell that not all it sent was taken; or,
  // with false, closed in order again.
  void reset_on_close(ConnectionId id, bool reset = true);
  // Stops or resumes taking bytes from the connection.
  void set_reading(ConnectionId id, bool reading);
  // deadline_passed() is called once the time has come (checked every 100 ms); a nullopt
  // deadline clears it.
  void set_deadline(ConnectionId id, std::optional<SteadyTime> deadline);

  bool is_open(ConnectionId id) const { return connections_.count(id) > 0; }
  size_t connection_count(int tag) const;
  const std::string& error() const { return error_; }

 private:
  struct Listener {
    int fd = -1;
    int tag = 0;
    size_t max_connections = 0;
    size_t open = 0;
  };
  struct Connection {
    int fd = -1;
    size_t listener = 0;
    std::string output;
    bool reading = true;
    bool closing = false;  // close once output is written
    bool reset = false;    // close with a reset
    std::optional<SteadyTime> deadline;
  };

  void accept_from(size_t listener);
  void read_from(ConnectionId id);
  void write_to(ConnectionId id);
  void update_interest(ConnectionId id);
  void drop(ConnectionId id, bool tell);
  void check_deadlines();
  void run_posted();
  void keep_output_budget();

  ConnectionHandler& handler_;
  size_t output_budget_;
  size_t output_waiting_ = 0;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  std::vector<Listener> listeners_;
  std::map<ConnectionId, Connection> connections_;
  ConnectionId next_id_ = 1;
  bool running_ = false;
  SteadyTime next_deadline_check_{};
  std::string error_;

  std::mutex posted_mutex_;
  std::vector<std::function<void()>> posted_;
  bool stop_asked_ = false;  // under posted_mutex_
  bool stop_when_empty_ = false;
};

}  // namespace qv::net
