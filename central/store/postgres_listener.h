// Hears what the other instances store. Every instance that stores a report of a song names
// the song on its schema's channel (its answer's key, 32 hexadecimal digits, sent at commit);
// the listener hears the channel on a connection of its own to the primary and drops those
// answers from memory. Answers may be served from memory only while the channel is known to be
// heard: a round trip on that connection at least every 250 ms, each answered within a second.
// A connection that is lost or falls silent is made again (a pause that doubles from 250 ms up
// to 2 s); once it listens again every answer kept goes, since what was stored meanwhile went
// unheard. A payload that is not a key drops every answer.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "central/log.h"
#include "central/store/answer_cache.h"

namespace qv::central {

class PostgresListener {
 public:
  PostgresListener(std::string conninfo, std::string password, AnswerCache& cache, Log* log);
  ~PostgresListener();
  PostgresListener(const PostgresListener&) = delete;
  PostgresListener& operator=(const PostgresListener&) = delete;

  void start();
  void stop();
  // The channel was heard within the last second.
  bool live() const;
  // How many times the connection was made (the first time and every time again).
  uint64_t connections() const { return connections_.load(); }

 private:
  void serve();

  std::string conninfo_;
  std::string password_;
  AnswerCache& cache_;
  Log* log_;
  std::atomic<int64_t> heard_at_{0};  // steady clock, nanoseconds; 0: not heard
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> connections_{0};
  int wake_fd_ = -1;
  std::thread thread_;
};

}  // namespace qv::central
