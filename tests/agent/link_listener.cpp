/*
 * Records what clients deliver to a loopback TCP server on a system-chosen port. The constructor
 * starts listening before it starts a thread that runs run(), which polls server events and keeps
 * ids_ and connections_ in step, entry for entry. finish() gives late events a short grace, stops
 * and joins that thread, closes the server and returns a copy of the records. The destructor calls
 * finish(). Later calls skip the stop and return the same records. Records and refused() are meant
 * to be read once finish() has joined the thread.
 */
#include "tests/agent/link_listener.h"

#include <algorithm>
#include <stdexcept>

namespace qv::test {

LinkListener::LinkListener() {
  // Port 0 lets the system pick a free port, which port() reports. A failed listen throws before
  // any thread exists.
  if (!server_.listen("127.0.0.1", 0)) throw std::runtime_error("listen: " + server_.error());
  thread_ = std::thread([this] { run(); });
}

LinkListener::~LinkListener() { finish(); }

void LinkListener::run() {
  char buffer[4096];
  while (!stop_) {
    // The 10 ms wait bounds how long a set stop_ goes unnoticed.
    const net::ServerEvent event = server_.next_event(10);
    auto it = std::find(ids_.begin(), ids_.end(), event.client);
    switch (event.kind) {
      case net::ServerEventKind::connect:
        ids_.push_back(event.client);
        // The new record's index equals its client's position in ids_, which the data and
        // disconnect cases rely on.
        connections_.emplace_back();
        break;
      case net::ServerEventKind::data:
        if (it != ids_.end()) {
          Connection& c = connections_[it - ids_.begin()];
          const size_t got = server_.receive(event.client, buffer, sizeof buffer);
          // Only the first non-empty read stamps first_data.
          if (got > 0 && c.bytes.empty()) c.first_data = Clock::now();
          c.bytes.append(buffer, got);
        }
        break;
      case net::ServerEventKind::disconnect:
        // A closed connection keeps its record and bytes.
        if (it != ids_.end()) connections_[it - ids_.begin()].closed = true;
        break;
      case net::ServerEventKind::refused:
        ++refused_;  // another user's, or nobody's known
        break;
      case net::ServerEventKind::none:
        break;
    }
  }
}

std::vector<LinkListener::Connection> LinkListener::finish() {
  if (thread_.joinable()) {
    // The 50 ms sleep lets events already under way reach run() before it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop_ = true;
    thread_.join();
    server_.close();
  }
  return connections_;
}

}  // namespace qv::test
