// The canary of the hostile sandbox web: an HTTP server on 127.0.0.1 (and ::1, and an address of
// this machine's interfaces) and a local media file that the programs must never touch, whatever
// a forging site points them at. The server
// notes every connection it gets; whether the file was opened is for the test to see (its
// access time, or a trace of the programs' system calls).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testworld/web/hostile/local_targets.h"

namespace qv::web::hostile {

class Canary {
 public:
  Canary() = default;
  ~Canary();
  Canary(const Canary&) = delete;
  Canary& operator=(const Canary&) = delete;

  // Writes the canary file (a second of silence as WAV, "voice-memo.wav") into folder and
  // listens on a free port of 127.0.0.1, and of ::1 where it can have the same one. on_visit,
  // when given, hears of each visit as it comes (from the canary's thread). own_address: an
  // address of this machine that is not a loop-back one, to listen on as well (only in a network
  // of a test's own); without it the own-address target names the first such address of the
  // machine's interfaces, where nothing of the canary listens.
  bool start(const std::string& folder, std::string& error,
             std::function<void(const std::string&)> on_visit = {},
             const std::string& own_address = {});
  // Stops listening (the file stays).
  void stop();

  const CanaryPlace& place() const { return place_; }

  // One line per connection the server got, in order: the peer's address family and the
  // first line of what it sent ("ipv4 GET /canary/loopback.mp4 HTTP/1.1").
  std::vector<std::string> visits() const;

 private:
  void serve();

  CanaryPlace place_;
  int v4_fd_ = -1;
  int v6_fd_ = -1;
  int own_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex visits_mutex_;
  std::vector<std::string> visits_;
  std::function<void(const std::string&)> on_visit_;
};

}  // namespace qv::web::hostile
